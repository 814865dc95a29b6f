#pragma once
// Text that came from a document or a user, shown in a message or a tree:
// on one line, with nothing in it that a terminal would act on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ordwyn {

// What a message repeats of one piece of input: a longer piece is cut at a
// character's boundary within this many bytes.
inline constexpr std::size_t kQuotedBytes = 256;

// `text` between two `quote` characters, the quote, the backslash and every
// control character escaped (\n, \u001b, \u0085, \u2028, a bidirectional
// override as \u202e, a byte that is not UTF-8 as \xff). Text longer than
// `limit` bytes is cut there and marked after the closing quote with "..."
// and its whole size ("abc"... (4194304 bytes)), so that a message never
// grows with its input; SIZE_MAX keeps it whole (for a result's tree).
std::string Quote(std::string_view text, char quote = '"', std::size_t limit = kQuotedBytes);

// The control characters and non-UTF-8 bytes of `text` escaped as Quote
// does, the rest left as it is: for a whole message whose pieces are quoted.
std::string EscapeControls(std::string_view text);

// Appends the JSON spelling of control character `c`: \n, \t, \u001b, \u2028.
void AppendControlEscape(std::string& out, std::uint32_t c);

// A name (node id, port, key) as a path or a tree shows it: as it is when it
// is made of printable characters other than space and . [ ] " \, quoted
// otherwise, so that no name reads as more than one.
// Cut, as Quote cuts, beyond `limit` bytes.
std::string Name(std::string_view name, std::size_t limit = kQuotedBytes);

// The path of member `key` of the value at `parent`: parent.key, or the
// key alone when `parent` is empty.
std::string Member(std::string_view parent, std::string_view key);

// The first `limit` bytes of a text with nothing but its own content (a
// message of another library), cut at a character's boundary, with "..."
// after a cut.
std::string Cut(std::string_view text, std::size_t limit = kQuotedBytes);

// " (did you mean 'X'?)", " (did you mean 'X' or 'Y'?)", or "" when no
// candidate is close to `name`: those equal to it but for ASCII case first,
// else those within a small edit distance (at most 1 for names of up to 4
// bytes, 2 up to 8, 3 beyond), the closest, at most three, in the order
// given. For every message about an unknown name (node, port, node id,
// graph input). Linear in the candidates: only those whose length is near
// the name's are measured, by a banded distance.
std::string DidYouMean(std::string_view name, const std::vector<std::string_view>& candidates);

} // namespace ordwyn
