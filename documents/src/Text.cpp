/*
 * Makes text of arbitrary bytes fit for messages: quoted, escaped, cut to a length, or joined into
 * a path, and offers near matches for a misspelt name. Decode is the base of the escaping and of
 * the plain-name test; it tells well-formed UTF-8 from stray bytes, so that no input breaks the
 * line or the encoding of the output. DidYouMean stands apart and ranks candidates by
 * BandedDistance. The functions share no state.
 */
#include "Korvel/Documents/Text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ordwyn {

namespace {

// The code point of the UTF-8 sequence at text[i], and its length; length 0
// for a byte that does not start a well-formed sequence.
struct Decoded {
    std::uint32_t point;
    std::size_t length;
};

// `i` must be below text.size(). E2 82 AC gives 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C =
// 0x20AC, with length 3.
Decoded Decode(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    std::uint32_t point, least;
    if (lead >= 0xc2 && lead <= 0xdf) length = 2, point = lead & 0x1f, least = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef) length = 3, point = lead & 0x0f, least = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4, point = lead & 0x07, least = 0x10000;
    else return {0, 0};
    // A sequence cut off by the end of the text counts as malformed; this also keeps the loop
    // inside the text.
    if (text.size() - i < length) return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return {0, 0};
        point = point << 6 | (byte(i + k) & 0x3f);
    }
    // Refuses what has the right shape but is not UTF-8: overlong forms (E0 80 80 gives 0, below
    // the least 0x800), surrogates, and points past the last one.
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
            // Only this one byte is skipped, so decoding picks up again at the next. A lone E2
            // becomes \xe2.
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

// True when a name can stand in a path without quotes. Dots and brackets are the path's own
// separators, and an empty name would vanish.
bool IsPlainName(std::string_view name)
{
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        Decoded d = Decode(name, i);
        if (d.length == 0 || IsControl(d.point) || d.point == ' ') return false;
        // The test for ASCII must come before the cast: U+015B cut to one byte would be 0x5B, a
        // '['.
        if (d.point < 0x80 && std::string_view(".[]\"\\").find(static_cast<char>(d.point)) != std::string_view::npos)
            return false;
        i += d.length;
    }
    return true;
}

// Where to cut `text` to at most `limit` bytes without splitting a UTF-8
// sequence: a byte that continues one moves the cut back to its start.
std::size_t CutAt(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text.size();
    // text[at] is in range because the text is longer than `limit`. With the bytes 61 E2 82 AC 62
    // and limit 3 the cut moves from AC over 82 to E2 and leaves "a". Three steps suffice, as a
    // sequence has at most three continuing bytes.
    std::size_t at = limit;
    for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80; ++back) --at;
    return at;
}

std::string CutMark(std::size_t size) { return "... (" + std::to_string(size) + " bytes)"; }

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// The edit distance of `a` and `b` (insertions, deletions, substitutions,
// swaps of neighbours; ASCII case ignored) when it is at most `bound`,
// else bound + 1. Only the diagonal band of width 2 * bound + 1 is filled.
std::size_t BandedDistance(std::string_view a, std::string_view b, std::size_t bound)
{
    const std::size_t n = a.size(), m = b.size();
    // Each insertion or deletion changes the length by one, so the difference in length is a lower
    // bound of the distance.
    if ((n > m ? n - m : m - n) > bound) return bound + 1;
    const std::size_t far = bound + 1;
    // Rows i - 2, i - 1 and i of the table; a swap of neighbours needs the oldest. Cells outside
    // the band hold `far`, which stands for anything above the bound.
    std::vector<std::size_t> before(m + 1, far), previous(m + 1, far), row(m + 1, far);
    for (std::size_t j = 0; j <= std::min(m, bound); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        std::fill(row.begin(), row.end(), far);
        const std::size_t from = i > bound ? i - bound : 1, to = std::min(m, i + bound);
        if (i <= bound) row[0] = i;
        std::size_t best = row[0];
        for (std::size_t j = from; j <= to; ++j) {
            const bool same = FoldAscii(a[i - 1]) == FoldAscii(b[j - 1]);
            std::size_t d = std::min({previous[j - 1] + (same ? 0 : 1), previous[j] + 1, row[j - 1] + 1});
            // "prot" against "port": at i = 3, j = 3 the pairs "ro" and "or" cross, so the cell is
            // before[1] + 1 = 1 and not the 2 of two substitutions.
            if (i > 1 && j > 1 && FoldAscii(a[i - 1]) == FoldAscii(b[j - 2]) && FoldAscii(a[i - 2]) == FoldAscii(b[j - 1]))
                d = std::min(d, before[j - 2] + 1);
            row[j] = std::min(d, far);
            best = std::min(best, row[j]);
        }
        // Later rows cannot fall below this one's best, so the rest need not be filled.
        if (best > bound) return far;
        // Rotates the three rows without copying; the oldest becomes `row` and is refilled with
        // `far` on the next pass.
        std::swap(before, previous);
        std::swap(previous, row);
    }
    return std::min(previous[m], far);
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

std::string Quote(std::string_view text, char quote, std::size_t limit)
{
    // The limit counts bytes before escaping, so the result can be longer. The mark follows the
    // closing quote, where it cannot be taken for part of the text, and gives the full size.
    const std::size_t cut = CutAt(text, limit);
    std::string out(1, quote);
    AppendEscaped(out, text.substr(0, cut), quote);
    out += quote;
    if (cut < text.size()) out += CutMark(text.size());
    return out;
}

std::string EscapeControls(std::string_view text)
{
    std::string out;
    AppendEscaped(out, text, '\0');
    return out;
}

std::string Name(std::string_view name, std::size_t limit)
{
    // The whole name is tested, so a special character beyond the cut still gets it quoted.
    if (!IsPlainName(name)) return Quote(name, '"', limit);
    const std::size_t cut = CutAt(name, limit);
    return cut < name.size() ? std::string(name.substr(0, cut)) + CutMark(name.size()) : std::string(name);
}

// Quoting keeps paths unambiguous: key "a.b" under x gives x."a.b", while b under a under x gives
// x.a.b. An empty parent adds no dot.
std::string Member(std::string_view parent, std::string_view key)
{
    std::string path(parent);
    if (!path.empty()) path += '.';
    return path + Name(key);
}

std::string Cut(std::string_view text, std::size_t limit)
{
    const std::size_t cut = CutAt(text, limit);
    return cut < text.size() ? std::string(text.substr(0, cut)) + "..." : std::string(text);
}

std::string DidYouMean(std::string_view name, const std::vector<std::string_view>& candidates)
{
    constexpr std::size_t kShown = 3;
    // Names this long are not typed by hand; measuring them costs more than
    // a guess is worth.
    constexpr std::size_t kLongest = 128;
    std::vector<std::string_view> close;
    for (std::string_view c : candidates)
        if (c != name && EqualFolded(c, name) && close.size() < kShown) close.push_back(c);
    if (close.empty() && name.size() <= kLongest) {
        const std::size_t bound = name.size() <= 4 ? 1 : name.size() <= 8 ? 2 : 3;
        std::size_t best = bound + 1;
        for (std::string_view c : candidates) {
            if (c == name || c.size() > kLongest) continue;
            // The bound shrinks to the best distance so far, so worse candidates are given up
            // early while ties still count. A nearer one clears the list.
            const std::size_t d = BandedDistance(name, c, std::min(bound, best));
            if (d < best) {
                best = d;
                close.clear();
            }
            if (d == best && d <= bound && close.size() < kShown) close.push_back(c);
        }
    }
    if (close.empty()) return "";
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < close.size(); ++i) {
        if (i) text += i + 1 == close.size() ? " or " : ", ";
        text += Quote(close[i], '\'');
    }
    return text + "?)";
}

} // namespace ordwyn
