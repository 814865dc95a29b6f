#pragma once
// Text that came from a document or a user, shown in a message or a tree:
// on one line, with nothing in it that a terminal would act on.
#include <cstdint>
#include <string>
#include <string_view>

namespace ordwyn {

// `text` between two `quote` characters, the quote, the backslash and every
// control character escaped (\n, \u001b, \u0085, \u2028, a bidirectional
// override as \u202e, a byte that is not UTF-8 as \xff).
std::string Quote(std::string_view text, char quote = '"');

// The control characters and non-UTF-8 bytes of `text` escaped as Quote
// does, the rest left as it is: for a whole message whose pieces are quoted.
std::string EscapeControls(std::string_view text);

// Appends the JSON spelling of control character `c`: \n, \t, \u001b, \u2028.
void AppendControlEscape(std::string& out, std::uint32_t c);

// A name (node id, port, key) as a path or a tree shows it: as it is when it
// is made of printable characters other than space and . [ ] " \, quoted
// otherwise, so that no name reads as more than one.
std::string Name(std::string_view name);

// The path of member `key` of the value at `parent`: parent.key, or the
// key alone when `parent` is empty.
std::string Member(std::string_view parent, std::string_view key);

} // namespace ordwyn
