"""Type stubs of ordwyn, written by tools/write-python-stubs from the node catalogue."""
import os
from typing import Any, Callable, Iterable, Literal, Mapping, Optional, Sequence, Union, overload

PLUGIN: str

NullType = Literal["Integer", "Double", "Boolean", "String", "List", "Object"]

class Null:
    """A null of a type: Null("Integer"). A plain None is a null of type Object."""
    def __init__(self, type: NullType) -> None: ...
    @property
    def type(self) -> NullType: ...

class Invalid:
    """A value marked not valid: Invalid(5), Invalid([1, 2])."""
    def __init__(self, value: "Value") -> None: ...
    @property
    def value(self) -> "Value": ...

Value = Union[int, float, bool, str, None, Null, Invalid, Sequence["Value"]]
# A port takes a list (or tuple) of values, or one value.
Port = Union[Value, Sequence[Value]]

class Message:
    """A message a node reported."""
    severity: Literal["error", "warning"]
    port: Optional[str]
    text: str

class Result:
    """What one node gave."""
    outputs: dict[str, list[Any]]
    messages: tuple[Message, ...]
    upstream_errors: tuple[str, ...]
    def _repr_html_(self) -> str: ...

class BadDocument(ValueError):
    index: int

class HostError(RuntimeError):
    index: int

class NodeError(RuntimeError):
    result: Any
    index: int

Document = Union[Mapping[str, Any], str, bytes]
Progress = Callable[[int, int], Any]

def nodes() -> list[dict[str, Any]]: ...
def cores() -> int: ...
def set_checking_level(level: int) -> None: ...
def run_batch(documents: Iterable[Document], threads: Optional[int] = None, *, progress: Union[None, bool, Progress] = None,
              as_json: bool = False, fail_on_error: bool = False, return_exceptions: bool = False,
              max_memory: Optional[int] = None, time_limit: Optional[float] = None,
              as_numpy: bool = False) -> list[Any]: ...

class Graph:
    """A graph document (or a single-node one), read and checked once, to run many times."""
    def __init__(self, source: Union[str, bytes, os.PathLike[str], Mapping[str, Any]], *,
                 max_memory: Optional[int] = None) -> None: ...
    @property
    def node_ids(self) -> list[str]: ...
    @property
    def inputs(self) -> dict[str, Any]: ...
    @property
    def nodes(self) -> list[tuple[str, str]]: ...
    def _repr_html_(self) -> str: ...
    def run(self, inputs: Optional[Mapping[str, Port]] = None, /, *, fail_on_error: bool = False,
            max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False,
            **named: Port) -> dict[str, Result]: ...
    def run_batch(self, inputs: Iterable[Mapping[str, Port]], threads: Optional[int] = None, *,
                  progress: Union[None, bool, Progress] = None, as_json: bool = False, fail_on_error: bool = False,
                  return_exceptions: bool = False, max_memory: Optional[int] = None,
                  time_limit: Optional[float] = None, as_numpy: bool = False) -> list[Any]: ...
    def trace(self, inputs: Optional[Mapping[str, Port]] = None, /, *, max_memory: Optional[int] = None,
              time_limit: Optional[float] = None, **named: Port) -> dict[str, str]: ...
    def dot(self) -> str: ...

@overload
def run(node: Literal["CountSubLists"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """How many top-level items of `List` are lists (a null of the list class counts; lists inside them do not), as a new integer."""

@overload
def run(node: Literal["CullIndices"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Indices: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Drops the items at the zero-based positions listed on `Indices`; the rest keep their order."""

@overload
def run(node: Literal["CullN"], inputs: Optional[Mapping[str, Port]] = None, /, *, listBase: Port = ..., frequency: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """ "Remove at Frequency": counting items from 1, drops every item whose count is a multiple of `frequency` (1 removes all, 3 removes the 3rd, 6th, ...)."""

@overload
def run(node: Literal["CullPattern"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., CullPattern: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Drops the items whose entry of `CullPattern` (repeated cyclically) is true; a null entry keeps."""

@overload
def run(node: Literal["DeleteConsecutiveItems"], inputs: Optional[Mapping[str, Port]] = None, /, *, ListInput: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Shrinks every run of neighbours similar to the run's first item to that first item and gives the number removed on `Count`."""

@overload
def run(node: Literal["DeleteConsecutiveItemsV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, ListInput: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """The same as `DeleteConsecutiveItems`; it supplies no default value for any port (an unconnected `Wrap` is false)."""

@overload
def run(node: Literal["DemoteList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Partition: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Cuts `List` from its start into runs whose lengths follow the integers of the list on `Partition` (its first proxy), the pattern repeated until every item is used; the last run takes what remains."""

@overload
def run(node: Literal["DuplicateData"], inputs: Optional[Mapping[str, Port]] = None, /, *, Data: Port = ..., Number: Port = ..., Order: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Repeats the items of `Data` `Number` times: as a block when `Order` is true, each item in place when it is false."""

@overload
def run(node: Literal["ExtractSublistWithItem"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Item: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """For each `Item` in order, the sub-lists of `List` that hold an equal item (strict equality: 1 is not 1.0, "a" is not "A") among their direct children; a sub-list comes out once per sought item it holds; plain items of `List` are skipped."""

@overload
def run(node: Literal["FindItem"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Member: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """For each `Member` value, in order: a new list of the zero-based positions of every item of `List` similar to it on `Index` (empty when none), and the number of those positions on `Result`."""

@overload
def run(node: Literal["FindSimilarMember"], inputs: Optional[Mapping[str, Port]] = None, /, *, Data: Port = ..., List: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """For each `Data` value, in order, the first item of `List` similar to it: that item of `List` itself (not the data value) on `ClosestData` and its zero-based position on `Index`."""

@overload
def run(node: Literal["FlattenList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Level: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Removes the outermost levels of nesting so that `Level` list levels remain."""

@overload
def run(node: Literal["IntersectList"], inputs: Optional[Mapping[str, Port]] = None, /, *, list1: Port = ..., list2: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """The `list1` items, in `list1` order, that find a similar `list2` item not yet taken by an earlier one: a multiset intersection."""

@overload
def run(node: Literal["ListEmpty"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Whether `List` delivered no item, as a new boolean."""

@overload
def run(node: Literal["ListItem"], inputs: Optional[Mapping[str, Port]] = None, /, *, list: Port = ..., Index: Port = ..., IsWrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """The items of `list` at the zero-based positions on `Index`, in the order of the positions (repeats kept), as one list of the very items that arrived."""

@overload
def run(node: Literal["ListItemsSimilar"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Whether every item of `List` is similar to the first item (each item is compared with the first, not with its neighbour), as a new boolean."""

@overload
def run(node: Literal["ListItemV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, list: Port = ..., Index: Port = ..., IsWrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """One execution per value of the longest of `Index` and `IsWrap` (a shorter port repeats its last value); each outputs the item of `list` at that position, the very item that arrived."""

@overload
def run(node: Literal["ListLength"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """The number of items on `List` (a null or a nested list counts as one), as a new integer."""

@overload
def run(node: Literal["MergeAtLevel"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Level: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Removes one level of nesting at a height counted from the innermost lists up (`Level` 1 joins the lists whose sub-lists hold no further lists)."""

@overload
def run(node: Literal["MergeAtLevelV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Level: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """As `MergeAtLevel`; supplies no default value for `Level` of its own (an absent level reads 1)."""

@overload
def run(node: Literal["Merge"], inputs: Optional[Mapping[str, Port]] = None, /, *, List1: Port = ..., List2: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False, **ports: Port) -> Result:
    """`List1` followed by every port whose name begins with `List2`, port after port, the added ports in name order (bytewise)."""

@overload
def run(node: Literal["MergePattern"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Pattern: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """One output item per `Pattern` item: the `List` item at that 0-based index; a null, negative or too large index gives a null of the first item's type."""

@overload
def run(node: Literal["MergePatternV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, Pattern: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False, **ports: Port) -> Result:
    """Every port other than `Pattern` is a list port, numbered from 1 in the node's port order."""

@overload
def run(node: Literal["MergeV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, List1: Port = ..., List2: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False, **ports: Port) -> Result:
    """As `Merge`, but the added ports follow the template's ports in the order the node holds them, not by name."""

@overload
def run(node: Literal["MethodMerge"], inputs: Optional[Mapping[str, Port]] = None, /, *, List0: Port = ..., List1: Port = ..., Pattern: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Step k of max(|List0|, |List1|) reads pattern entry k mod |Pattern| (null reads false) and takes item k mod |List0| of `List0` on false, item k mod |List1| of `List1` on true; the unchosen list's item is skipped."""

@overload
def run(node: Literal["NullItem"], inputs: Optional[Mapping[str, Port]] = None, /, *, Item: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Classifies each `Item` value (one execution per value): `NullFlags` true for a null, `InvalidFlags` true for a value that is not valid (every null, and values marked invalid), and a `Description` text: "Null Object" for a null (even though it is also invalid), else "Invalid Object" or "Valid Object"."""

@overload
def run(node: Literal["PartitionList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Size: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """For each integer s on `Size`, in port order, divides `List` into s parts of ceil(n / s) items (the last parts shorter or empty) and gives one entry per size: the list of its s parts."""

@overload
def run(node: Literal["RemoveDuplicates"], inputs: Optional[Mapping[str, Port]] = None, /, *, ListInput: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Keeps the first item of every group of similar items, at its first place; each item is compared with the items kept so far."""

@overload
def run(node: Literal["RemoveFromList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., ToRemove: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False, **ports: Port) -> Result:
    """Drops every item similar to a member given on `ToRemove` or on any added port whose name begins with `ToRemove` (`ToRemove2`, ...)."""

@overload
def run(node: Literal["RemoveNull"], inputs: Optional[Mapping[str, Port]] = None, /, *, InputList: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Drops the null items (top level only; a list holding nulls stays)."""

@overload
def run(node: Literal["ReplaceItems"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Item: Port = ..., Indices: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Puts the `Item` values into `List` at the zero-based positions of `Indices`, one item per non-null index, taking the items in turn and starting again at the first when they run out; a later index at the same position wins."""

@overload
def run(node: Literal["ReplaceItemsV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Item: Port = ..., Indices: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """The revision of `ReplaceItems`: the same ports, the same replacement and the same messages (its index errors are those of `ReplaceItems`, on the `Indices` port)."""

@overload
def run(node: Literal["ReplaceMembers"], inputs: Optional[Mapping[str, Port]] = None, /, *, Set: Port = ..., Find: Port = ..., Replace: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Maps `Set` through a find/replace table of two parallel lists: each item similar to a `Find` member becomes the `Replace` value at that member's position (the first similar member decides); other items pass through."""

@overload
def run(node: Literal["ReplaceNulls"], inputs: Optional[Mapping[str, Port]] = None, /, *, Items: Port = ..., Replacements: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Fills the null items of `Items` with the `Replacements` values, taken in turn and cyclically, and counts the nulls filled."""

@overload
def run(node: Literal["ResizeList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., NewSize: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """One execution per `NewSize` value s: a new list of s items repeating `List` cyclically (a smaller s keeps the first items; 0 or missing: empty), typed like the input list."""

@overload
def run(node: Literal["RestructureList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., SpecimenList: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Pours the items of the flat `List` into the shape of `SpecimenList`, depth first: each leaf takes the next item, each list becomes a new list (typed after the first item of `List`)."""

@overload
def run(node: Literal["ReverseList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """The top-level items of `List` in reverse order; a nested list stays as it is inside."""

@overload
def run(node: Literal["ShiftList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Shift: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Moves the items towards the front by the sum of the `Shift` integers (nulls left out; none left: 0)."""

@overload
def run(node: Literal["ShiftListV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., Shift: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """The revision of `ShiftList`: the same shift, the same messages; it supplies no default for any port."""

@overload
def run(node: Literal["SiftPattern"], inputs: Optional[Mapping[str, Port]] = None, /, *, InputList: Port = ..., SiftPattern: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Sends each item to `List1` (entry 0 or null) or `List2` (entry 1), the pattern repeated cyclically; the other output gets a null of the item's own type at that place, so both have the input's length."""

@overload
def run(node: Literal["SortList"], inputs: Optional[Mapping[str, Port]] = None, /, *, keysList: Port = ..., values: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Sorts the integer keys of `keysList` in ascending order (a null key counts as 0) and puts `values` in the same order; stable, so equal keys keep their input order."""

@overload
def run(node: Literal["SplitList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., SplitIndex: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """One execution per `SplitIndex` value: the items before the index on `List1`, the rest on `List2`."""

@overload
def run(node: Literal["SubList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., IndexList: Port = ..., Wrap: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """One execution per `IndexList` value N: the items at positions 0..N on `SubLists` and those positions as new integers on `Indices`."""

@overload
def run(node: Literal["TransposeList"], inputs: Optional[Mapping[str, Port]] = None, /, *, List: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """Reads `List` as rows and gives the columns: column j holds item j of every non-empty row, shorter rows repeating from their start, so there are as many columns as the longest row has items (`[[a, b, c], [d, e]]` gives `[[a, d], [b, e], [c, d]]`)."""

@overload
def run(node: Literal["Union"], inputs: Optional[Mapping[str, Port]] = None, /, *, SetA: Port = ..., SetB: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False) -> Result:
    """`SetA`'s items then `SetB`'s, each kept only when similar to nothing kept before it (repeats within `SetA` go too); the first of similar items stays."""

@overload
def run(node: Literal["Weave"], inputs: Optional[Mapping[str, Port]] = None, /, *, List0: Port = ..., List1: Port = ..., Pattern: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False, **ports: Port) -> Result:
    """List 0 is `List0`; lists 1, 2, … are the non-empty ports whose names begin with `List1`, in name order (an empty one takes no number)."""

@overload
def run(node: Literal["WeaveV1"], inputs: Optional[Mapping[str, Port]] = None, /, *, List0: Port = ..., List1: Port = ..., Pattern: Port = ..., fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False, **ports: Port) -> Result:
    """As `Weave`, but the added ports are numbered after the template's ports in the order the node holds them, not by name."""

@overload
def run(node: str, inputs: Optional[Mapping[str, Port]] = None, /, *, fail_on_error: bool = False, max_memory: Optional[int] = None, time_limit: Optional[float] = None, as_numpy: bool = False, **ports: Port) -> Result: ...
