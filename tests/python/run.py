"""Runs the Python module's tests: python3 tests/python/run.py.

Fails when a test fails, and also when nothing ran or every test skipped:
a module that does not import, or a broken setup, must not pass as green.
"""
import os
import sys
import unittest


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py", top_level_dir=here)
    result = unittest.TextTestRunner(verbosity=1).run(suite)
    ran = result.testsRun - len(result.skipped)
    if not result.wasSuccessful():
        sys.exit(1)
    if ran <= 0:
        print("no Python test ran (all skipped or none found)", file=sys.stderr)
        sys.exit(1)


# Dask's worker processes import the main module again: run only when run.
if __name__ == "__main__":
    main()
