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
    set_checking_level,
)
from ._ordwyn import run_batch as _run_batch  # noqa: E402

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


class _ProgressLine:
    """progress=True: one line on standard error, written over as results come in, cleared at the end."""

    def __init__(self, stream=None):
        import sys
        import time

        self._stream = stream or sys.stderr
        self._clock = time.monotonic
        self._started = self._clock()
        self._width = 0

    def __call__(self, done, total):
        elapsed = self._clock() - self._started
        rate = done / elapsed if elapsed > 0 else 0.0
        left = (total - done) / rate if rate > 0 else 0.0
        percent = 100.0 * done / total if total else 100.0
        text = f"{done}/{total} ({percent:.0f}%), {rate:.0f}/s, {elapsed:.1f} s, {left:.1f} s left"
        self._stream.write("\r" + text.ljust(self._width))
        self._stream.flush()
        self._width = len(text)

    def close(self):
        if self._width:
            self._stream.write("\r" + " " * self._width + "\r")
            self._stream.flush()


def _batch(call, items, threads, progress, options):
    if progress is True:
        line = _ProgressLine()
        try:
            return call(items, threads, progress=line, **options)
        finally:
            line.close()
    return call(items, threads, progress=None if progress is False else progress, **options)


def run_batch(documents, threads=None, *, progress=None, **options):
    return _batch(_run_batch, documents, threads, progress, options)


run_batch.__doc__ = _run_batch.__doc__ + """

progress=True prints a progress line on standard error instead (done/total,
percent, rate, elapsed and time left), cleared at the end."""

_graph_run_batch = Graph.run_batch


def _graph_batch(self, inputs, threads=None, *, progress=None, **options):
    return _batch(lambda *a, **k: _graph_run_batch(self, *a, **k), inputs, threads, progress, options)


_graph_batch.__doc__ = _graph_run_batch.__doc__ + " progress=True prints a progress line on standard error."
_graph_batch.__name__ = "run_batch"
Graph.run_batch = _graph_batch


def _graph_repr(self):
    names = ", ".join(self.inputs) or "none"
    count = len(self.node_ids)
    return f"Graph({count} node{'s' if count != 1 else ''}, inputs: {names})"


Graph.__repr__ = _graph_repr


def _html(value):
    """A value as a small HTML tree: lists open and close, scalars as their repr."""
    import html

    if isinstance(value, list):
        if not value:
            return "<code>[]</code>"
        items = "".join(f"<li>{_html(v)}</li>" for v in value[:1000])
        more = f"<li>... {len(value) - 1000} more</li>" if len(value) > 1000 else ""
        return f"<details open><summary>list of {len(value)}</summary><ol start=0>{items}{more}</ol></details>"
    return f"<code>{html.escape(repr(value))}</code>"


def _result_html(self):
    import html

    rows = "".join(f"<tr><th style='text-align:left;vertical-align:top'>{html.escape(port)}</th>"
                   f"<td style='text-align:left'>{_html(values)}</td></tr>" for port, values in self.outputs.items())
    messages = "".join(f"<li><b>{html.escape(m.severity)}</b> {html.escape(m.port or '')}: {html.escape(m.text)}</li>"
                       for m in self.messages)
    upstream = ", ".join(html.escape(i) for i in self.upstream_errors)
    return ("<div><b>Result</b><table>" + rows + "</table>" + (f"<ul>{messages}</ul>" if messages else "") +
            (f"<p>upstream errors: {upstream}</p>" if upstream else "") + "</div>")


def _graph_html(self):
    import html

    inputs = ", ".join(html.escape(n) for n in self.inputs) or "none"
    rows = "".join(f"<tr><td style='text-align:left'>{html.escape(i)}</td><td style='text-align:left'>"
                   f"{html.escape(t)}</td></tr>" for i, t in self.nodes)
    return (f"<div><b>Graph</b>, inputs: {inputs}<table><tr><th>id</th><th>template</th></tr>{rows}</table>"
            f"<details><summary>DOT</summary><pre>{html.escape(self.dot())}</pre></details></div>")


Result._repr_html_ = _result_html
Graph._repr_html_ = _graph_html
