// The cores a batch may use, and its progress line.
#include "Korvel/Documents/Batch.h"

#include <sched.h>

#include <cmath>
#include <cstdio>

namespace ordwyn {

// Counts the CPUs in the calling thread's affinity mask, so a process pinned to 4 of 64 cores gets
// 4. If the mask cannot be read, the hardware count stands in; that count may be 0 when unknown,
// so both paths return at least 1.
unsigned AvailableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// 1234567 as "1,234,567".
std::string Grouped(std::size_t n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left are a multiple of three: 1234567 gets
        // one at i = 1 (six left) and i = 4 (three left). Excluding i = 0 keeps 123456 from
        // starting with one.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Scales by 1000, not 1024, and stops at TB: 1234567 becomes "1.2 MB", while 999 stays "999 B"
// without a fraction.
std::string Bytes(std::size_t bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1000 && unit < 4) value /= 1000, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

// 42.0 s, 3 min 5 s, 2 h 10 min.
std::string Duration(double seconds)
{
    char text[32];
    // Must come before the conversions to int below, which are undefined for NaN or infinity.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (seconds < 60) std::snprintf(text, sizeof text, "%.1f s", seconds);
    else if (seconds < 3600) std::snprintf(text, sizeof text, "%d min %d s", int(seconds / 60), int(seconds) % 60);
    else std::snprintf(text, sizeof text, "%.0f h %d min", std::floor(seconds / 3600), int(seconds / 60) % 60);
    return text;
}

} // namespace

std::string FormatProgress(const BatchProgress& p, const char* unit)
{
    std::string line = Grouped(p.done) + " " + unit;
    const bool known = p.totalBytes > 0;
    if (known) {
        // Capped at the total, so the share never passes 100%.
        const std::size_t read = std::min(p.bytesRead, p.totalBytes);
        const double share = static_cast<double>(read) / static_cast<double>(p.totalBytes);
        char percent[16];
        // Rounded down, so 99.7% shows as 99% and not as a finished 100%.
        std::snprintf(percent, sizeof percent, "%.0f%%", std::floor(100 * share));
        line += ", " + std::string(percent) + " of " + Bytes(p.totalBytes);
    }
    const double rate = p.seconds > 0 ? static_cast<double>(p.done) / p.seconds : 0;
    line += ", " + Grouped(static_cast<std::size_t>(rate)) + " " + unit + "/s";
    line += ", " + Duration(p.seconds);
    if (known && p.bytesRead > 0 && p.seconds > 0) {
        const std::size_t read = std::min(p.bytesRead, p.totalBytes);
        // Assumes the remaining bytes go at the average speed so far: 200 of 800 bytes in 10 s
        // leave 10 * 600 / 200 = 30 s. The guard above keeps the divisor from being zero, and the
        // cap keeps the unsigned subtraction from wrapping.
        const double left = p.seconds * static_cast<double>(p.totalBytes - read) / static_cast<double>(read);
        line += ", " + Duration(left) + " left";
    }
    return line;
}

} // namespace ordwyn
