"""Nodes and graphs of the List Management library on Python values.

    >>> import ordwyn
    >>> ordwyn.run("CullN", listBase=[1, 2, 3, 4, 5, 6, 7], frequency=3).outputs
    {'outputList': [1, 2, 4, 5, 7]}

run() runs one node, Graph runs a graph document, run_batch() and
Graph.run_batch() evaluate many on every core. nodes() lists the catalogue.
"""
import ctypes as _ctypes
import os as _os

from . import _libraries


def _load_libraries():
    # Opened by absolute path first: the extension's own references to them
    # then find these loaded, whatever LD_LIBRARY_PATH or the current
    # directory holds.
    folder = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), _libraries.FOLDER)
    for name in _libraries.NAMES:
        _ctypes.CDLL(_os.path.normpath(_os.path.join(folder, name)))


_load_libraries()

from ._ordwyn import (  # noqa: E402
    PLUGIN,
    BadDocument,
    Graph,
    HostError,
    Invalid,
    Message,
    NodeError,
    Null,
    Result,
    cores,
    nodes,
    run,
    run_batch,
    set_checking_level,
)

__all__ = [
    "BadDocument",
    "Graph",
    "HostError",
    "Invalid",
    "Message",
    "NodeError",
    "Null",
    "PLUGIN",
    "Result",
    "cores",
    "nodes",
    "run",
    "run_batch",
    "set_checking_level",
]
