/*
 * Makes names and texts fit to print on one line: control characters and bytes that are not UTF-8
 * become escapes, other characters stay. Decode steps through the text one code point at a time
 * for AppendEscaped, which Quote and EscapeControls use, and for IsPlainName, by which Name
 * decides whether quotes are needed. Member builds dotted paths from such names.
 */
#include "Korvel/Documents/Text.h"

#include <cstdint>

namespace ordwyn {

namespace {

// The code point of the UTF-8 sequence at text[i], and its length; length 0
// for a byte that does not start a well-formed sequence.
struct Decoded {
    std::uint32_t point;
    std::size_t length;
};

Decoded Decode(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    std::uint32_t point, least;
    // 0xc0 and 0xc1 could only start overlong forms of ASCII, and leads above 0xf4 only points
    // past 0x10ffff. For e2 82 ac the point grows from 0x2 to 0x82 to 0x20ac.
    if (lead >= 0xc2 && lead <= 0xdf) length = 2, point = lead & 0x1f, least = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef) length = 3, point = lead & 0x0f, least = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4, point = lead & 0x07, least = 0x10000;
    else return {0, 0};
    if (text.size() - i < length) return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return {0, 0};
        point = point << 6 | (byte(i + k) & 0x3f);
    }
    // Refuses what the lead byte alone lets through: overlong forms (e0 80 80 gives 0, below
    // 0x800), surrogates, and f4 90 80 80, which is 0x110000.
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return {0, 0};
    return {point, length};
}

// Characters that move the cursor, start a terminal sequence, break a line
// or reorder what follows.
bool IsControl(std::uint32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

// Appends `text` with its control characters and stray bytes escaped, and
// also `quote` and the backslash when `quote` is given.
void AppendEscaped(std::string& out, std::string_view text, char quote)
{
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = Decode(text, i);
        if (d.length == 0) {
            // Only one byte is consumed, so a good sequence right after a stray byte is still read
            // whole.
            auto b = static_cast<unsigned char>(text[i++]);
            out.append("\\x").append(1, hex[b >> 4]).append(1, hex[b & 15]);
            continue;
        }
        if (IsControl(d.point)) AppendControlEscape(out, d.point);
        else if (quote && (text[i] == quote || text[i] == '\\')) out.append(1, '\\').append(1, text[i]);
        else out.append(text.substr(i, d.length));
        i += d.length;
    }
}

bool IsPlainName(std::string_view name)
{
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        Decoded d = Decode(name, i);
        if (d.length == 0 || IsControl(d.point) || d.point == ' ') return false;
        // The range is tested before the cast: U+012E would narrow to 0x2e and pass for a dot.
        if (d.point < 0x80 && std::string_view(".[]\"\\").find(static_cast<char>(d.point)) != std::string_view::npos)
            return false;
        i += d.length;
    }
    return true;
}

} // namespace

void AppendControlEscape(std::string& out, std::uint32_t c)
{
    static const char hex[] = "0123456789abcdef";
    switch (c) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default:
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    }
}

std::string Quote(std::string_view text, char quote)
{
    std::string out(1, quote);
    AppendEscaped(out, text, quote);
    out += quote;
    return out;
}

std::string EscapeControls(std::string_view text)
{
    std::string out;
    AppendEscaped(out, text, '\0');
    return out;
}

std::string Name(std::string_view name) { return IsPlainName(name) ? std::string(name) : Quote(name); }

std::string Member(std::string_view parent, std::string_view key)
{
    // `parent` is taken as a finished path and not quoted again; only `key` goes through Name, so
    // a dot inside a key does not look like a further step.
    std::string path(parent);
    if (!path.empty()) path += '.';
    return path + Name(key);
}

} // namespace ordwyn
