#!/usr/bin/env python3
"""Checks schema/ordwyn.schema.json against what the system reads and prints.

Every example document and every expected result in examples/ must be valid,
and so must the catalogue `ordwyn nodes --json` prints. A table of documents
the command refuses must be invalid too (and the command must indeed refuse
them), so that the schema is no looser than the reader where it matters; a
table of forms it must take covers what no example shows yet.

usage: validate.py SOURCE_DIR ORDWYN_COMMAND
"""
import json
import pathlib
import subprocess
import sys

import jsonschema

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def validator(schema, definition):
    """A validator of one definition of the schema."""
    part = {key: value for key, value in schema.items() if key != "anyOf"}
    part["$ref"] = "#/$defs/" + definition
    return jsonschema.Draft202012Validator(part)


def problems(check, instance):
    return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}" for e in check.iter_errors(instance)]


def main(source, command):
    schema_file = source / "schema" / "ordwyn.schema.json"
    schema = json.loads(schema_file.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    checks = {name: validator(schema, name) for name in ("document", "result", "catalogue", "selection", "batchError")}
    whole = jsonschema.Draft202012Validator(schema)

    # Every example and the result beside it.
    examples = sorted((source / "examples").glob("*/*.json"))
    if len(examples) < 2:
        fail("no examples found under " + str(source / "examples"))
    for path in examples:
        kind = "result" if path.name.endswith(".expected.json") else "document"
        instance = json.loads(path.read_text())
        for problem in problems(checks[kind], instance):
            fail(f"{path.relative_to(source)} is not a valid {kind}: {problem}")
        if problems(whole, instance):
            fail(f"{path.relative_to(source)} is refused by the schema as a whole")
        if kind == "document" and path.parent.name != "plugin":  # those need their own plug-in
            traced = subprocess.run([command, "run", "--trace", str(path)], capture_output=True, text=True, timeout=60)
            for problem in problems(checks["result"], json.loads(traced.stdout or "null")):
                fail(f"ordwyn run --trace {path.relative_to(source)}: {problem}")

    # The catalogue as the command prints it.
    printed = subprocess.run([command, "nodes", "--json"], capture_output=True, text=True, timeout=60)
    if printed.returncode != 0:
        fail("ordwyn nodes --json exited " + str(printed.returncode) + ": " + printed.stderr)
    else:
        for problem in problems(checks["catalogue"], json.loads(printed.stdout)):
            fail("the catalogue of ordwyn nodes --json: " + problem)

    # Forms the schema must take: (definition, instance).
    valid = [
        ("document", {"node": "CullN", "inputs": {"listBase": [1, {"null": "Integer"}, {"invalid": [2.5]}], "frequency": 3}}),
        ("document", {"node": "ListLength", "ui": {"x": 10, "y": 20}}),
        ("document", {"nodes": {"a": {"node": "ReverseList", "inputs": {"List": {"input": "words"}}, "ui": {"x": 1}},
                                "b": {"node": "Merge", "inputs": {"List1": {"from": "a.ReversedList"},
                                                                  "List2": {"from": ["a.ReversedList", {"input": "more"}]},
                                                                  "List2b": [[1, 2]]}}},
                      "inputs": {"words": ["x", "y"], "more": {"required": True}},
                      "ui": {"zoom": 2}}),
        ("result", {"nodes": {"a": {"outputs": [], "messages": [{"severity": "error", "port": "List", "text": "t"}]},
                              "b": {"outputs": [{"port": "List", "values": [{"null": "List"}, None, {"invalid": 1}]}],
                                    "messages": [{"severity": "warning", "port": None, "text": "u"}],
                                    "upstreamErrors": ["a"]}}}),
        ("selection", [1, [2, {"null": "String"}]]),
        ("batchError", {"error": "bad document: ...", "line": 3}),
    ]
    for definition, instance in valid:
        for problem in problems(checks[definition], instance):
            fail(f"{definition} {json.dumps(instance)} refused: {problem}")

    # Documents the command refuses (exit 2): the schema must refuse them too.
    refused = [
        {"node": "CullN", "extra": 1},
        {"inputs": {"listBase": [1]}},
        {"node": "CullN", "inputs": {"listBase": {"from": "a.X"}}},
        {"node": "CullN", "inputs": {"listBase": [{"null": "Float"}]}},
        {"node": "CullN", "inputs": {"listBase": [{"value": 1}]}},
        {"node": "CullN", "inputs": {"listBase": [{"null": "List", "invalid": 1}]}},
        {"node": "CullN", "inputs": []},
        {"nodes": {}},
        {"nodes": {"a.b": {"node": "ListLength"}}},
        {"nodes": {"a": {"inputs": {}}}},
        {"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "nodot"}}}}},
        {"nodes": {"a": {"node": "ListLength", "inputs": {"List": {"from": "a.X", "also": 1}}}}},
        {"nodes": {"a": {"node": "ListLength"}}, "node": "ListLength"},
        {"nodes": {"a": {"node": "ListLength"}}, "inputs": {"w": {"required": False}}},
        {"nodes": {"a": {"node": "ListLength"}}, "ui": []},
        {"node": "ListLength", "inputs": {"List": {"input": "w"}}},
    ]
    for instance in refused:
        text = json.dumps(instance)
        if not problems(checks["document"], instance):
            fail("the schema takes a bad document: " + text)
        ran = subprocess.run([command, "run", "-"], input=text, capture_output=True, text=True, timeout=60)
        if ran.returncode != 2:
            fail(f"ordwyn run exited {ran.returncode}, not 2, for {text}")

    bad_results = [
        {"outputs": [], "messages": [{"severity": "info", "port": None, "text": "t"}]},
        {"outputs": [{"port": "List"}], "messages": []},
        {"outputs": []},
        {"nodes": {"a": {"outputs": [], "messages": [], "upstreamErrors": "b"}}},
        {"nodes": {"a": {"node": "ListLength"}}},
    ]
    for instance in bad_results:
        if not problems(checks["result"], instance):
            fail("the schema takes a bad result: " + json.dumps(instance))

    if failures:
        print(f"{len(failures)} problems", file=sys.stderr)
        return 1
    print(f"schema: {len(examples)} examples, the catalogue, {len(valid)} forms and "
          f"{len(refused) + len(bad_results)} refusals checked")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(pathlib.Path(sys.argv[1]), sys.argv[2]))
