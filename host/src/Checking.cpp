// The checking level and the host's assertions.
#include "Korvel/Checking.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// Turns a failed check into a C++ exception: AssertPointerClass returns quietly for a non-null
// pointer of the class asked for, and otherwise goes through ERROR_assertion_failed, which formats
// the message and throws Korvel::AssertionFailed.
int MACH__checking_level = 0;

void ERROR_assertion_failed(const char* sourceFile, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text past 1023 characters is cut to fit the buffer with its ending zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw Korvel::AssertionFailed(std::string("assertion failed in ") + (sourceFile ? sourceFile : "?") + ": " + text);
}

namespace Korvel {

void AssertPointerClass(const OM::Object* pointer, OM::ClassId id, const char* expression, const char* sourceFile, int line)
{
    if (pointer && pointer->IsOfClass(id)) return;
    ERROR_assertion_failed(sourceFile, "line %d: %s is %s", line, expression,
                           pointer ? "not of the expected class" : "a null pointer");
}

} // namespace Korvel
