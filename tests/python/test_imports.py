"""The package imports the same files wherever it is imported from."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import ordwyn
from support import SOURCE

PACKAGE = os.path.dirname(os.path.abspath(ordwyn.__file__))

# Imports the package, runs a node and prints where each of the project's
# libraries was loaded from.
CHILD = """
import sys
{setup}
import ordwyn
assert ordwyn.run("CullN", listBase=[1, 2, 3], frequency=2).outputs == {{"outputList": [1, 3]}}
print(ordwyn.__file__)
with open("/proc/self/maps") as maps:
    print(sorted({{line.split()[-1] for line in maps if "libordwyn" in line}}))
"""


def child(setup="", cwd=None, env=None):
    done = subprocess.run([sys.executable, "-c", CHILD.format(setup=setup)], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


class Imports(unittest.TestCase):
    def expected_libraries(self):
        _, out, _ = child()
        return out.splitlines()[1]

    def test_from_the_source_folder(self):
        python = os.path.join(SOURCE, "python")
        cases = {"current directory": ("", python), "first on sys.path": (f"sys.path.insert(0, {python!r})", None)}
        for name, (setup, cwd) in cases.items():
            with self.subTest(name):
                status, out, err = child(setup, cwd)
                self.assertEqual(status, 0, err)
                self.assertEqual(os.path.dirname(out.splitlines()[0]), PACKAGE)

    def test_no_library_search_path_substitutes_the_projects_libraries(self):
        expected = self.expected_libraries()
        self.assertIn("libordwyn-documents.so.0", expected)
        with tempfile.TemporaryDirectory() as folder:
            # Impostors in the current directory, which an empty entry of
            # LD_LIBRARY_PATH names, and in a folder it names.
            impostor = ordwyn.PLUGIN  # a shared object without the libraries' symbols
            for name in ("libordwyn-documents.so.0", "libordwyn-host.so.0"):
                shutil.copy(impostor, os.path.join(folder, name))
            for search in ("/nonexistent:", ":/nonexistent", folder):
                with self.subTest(LD_LIBRARY_PATH=search):
                    env = dict(os.environ, LD_LIBRARY_PATH=search)
                    status, out, err = child(cwd=folder, env=env)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(out.splitlines()[1], expected)


if __name__ == "__main__":
    unittest.main()
