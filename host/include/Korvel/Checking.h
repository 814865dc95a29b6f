#pragma once
#include "Korvel/Export.h"
// The host's checking level and its assertions. With a level above 0 a
// failed assertion stops the evaluation with the host's assertion error.
#include "Korvel/OM.h"

#include <stdexcept>
#include <string>

#pragma GCC visibility push(default)

// 0 turns the class assertions off.
extern int MACH__checking_level;

// Reports a failed assertion: formats `format` printf-style and throws
// Korvel::AssertionFailed, which ends the evaluation.
[[noreturn]] void ERROR_assertion_failed(const char* sourceFile, const char* format, ...);

namespace Korvel {

class KORVEL_API AssertionFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void AssertPointerClass(const OM::Object* pointer, OM::ClassId id, const char* expression, const char* sourceFile, int line);

} // namespace Korvel

#define OM_assert_ptr_class(pointer, id)                                                                               \
    do {                                                                                                               \
        if (MACH__checking_level > 0)                                                                                  \
            ::Korvel::AssertPointerClass((pointer), (id), #pointer, __FILE__, __LINE__);                               \
    } while (0)

#pragma GCC visibility pop
