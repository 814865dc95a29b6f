"""What the Python tests share: the module, the command and the source tree."""
import json
import os
import subprocess

import ordwyn

SOURCE = os.environ.get("ORDWYN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
COMMAND = os.environ.get("ORDWYN_COMMAND", os.path.join(SOURCE, "build", "release", "bin", "ordwyn"))


def command(*args, stdin=None):
    """Runs the ordwyn command; returns (status, stdout, stderr)."""
    done = subprocess.run([COMMAND, *args], input=stdin, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def example(*parts):
    return os.path.join(SOURCE, "examples", *parts)


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def passthrough(values):
    """The values after a round trip through a node that keeps every item."""
    return ordwyn.run("CullN", listBase=values, frequency=0).outputs["outputList"]
