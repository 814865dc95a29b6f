"""Nodes and graphs of the List Management library on Python values.

    >>> import ordwyn
    >>> ordwyn.run("CullN", listBase=[1, 2, 3, 4, 5, 6, 7], frequency=3).outputs
    {'outputList': [1, 2, 4, 5, 7]}

run() runs one node, Graph runs a graph document, run_batch() and
Graph.run_batch() evaluate many on every core. nodes() lists the catalogue.
"""
from ._ordwyn import (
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
