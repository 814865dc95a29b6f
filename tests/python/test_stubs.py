"""The type stubs name every node and port of the catalogue."""
import ast
import contextlib
import io
import os
import runpy
import unittest

import ordwyn
from support import SOURCE


class Stubs(unittest.TestCase):
    def test_stubs_match_the_catalogue(self):
        written = io.StringIO()
        with contextlib.redirect_stdout(written):
            runpy.run_path(os.path.join(SOURCE, "tools", "write-python-stubs"), run_name="__main__")
        with open(os.path.join(SOURCE, "python", "package", "__init__.pyi"), encoding="utf-8") as f:
            committed = f.read()
        self.assertEqual(committed, written.getvalue(),
                         "the stubs are out of date: run tools/write-python-stubs > python/package/__init__.pyi")
        tree = ast.parse(committed)
        overloads = [f for f in tree.body if isinstance(f, ast.FunctionDef) and f.name == "run"]
        names = [f.args.posonlyargs[0].annotation.slice.value for f in overloads[:-1]]
        self.assertEqual(names, [n["name"] for n in ordwyn.nodes()])
        cull = overloads[names.index("CullN")]
        self.assertEqual([a.arg for a in cull.args.kwonlyargs][:2], ["listBase", "frequency"])
        self.assertTrue(ast.get_docstring(cull).startswith('"Remove at Frequency"'))


if __name__ == "__main__":
    unittest.main()
