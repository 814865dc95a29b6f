#pragma once
#include "Korvel/Export.h"

#include <cstddef>

#pragma GCC visibility push(default)
// Host system services used at library start-up and for messages.
namespace Korvel::System {

// Hands the host a function to call once the library has been loaded.
class KORVEL_API LibraryInitializer {
public:
    using Function = void (*)();
    explicit LibraryInitializer(Function function);
    ~LibraryInitializer();
    LibraryInitializer(const LibraryInitializer&) = delete;
    LibraryInitializer& operator=(const LibraryInitializer&) = delete;

private:
    Function function_;
};

// Counts `steps` steps of a node's own long loop (one that neither
// allocates nor compares through the host) against the running evaluation:
// past its deadline, or once it is cancelled, this throws the host's
// interruption, which the node lets through.
KORVEL_API void Progress(std::size_t steps);

// Paces such a loop: Step() once per step tells the host every so many.
class Pacer {
public:
    void Step()
    {
        if (--left_ != 0) return;
        left_ = kStride;
        Progress(kStride);
    }

private:
    static constexpr unsigned kStride = 1024;
    unsigned left_ = kStride;
};

namespace L10N {

// Registers a message catalogue. Never withdrawn, so it has nothing to undo.
class KORVEL_API LibraryRegistrant {
public:
    explicit LibraryRegistrant(const char* catalogueName);
};

using LocalizeCallback = void (*)(const char* key, const char* text);

// The text for `key` in the user's language, else `defaultText`. The
// result stays valid until the evaluation that asked ends (outside one,
// until the thread's next call); copy it at once all the same.
const char* Localize(const char* sourceFile, const char* key, const char* defaultText, const char* comment,
                     LocalizeCallback callback);

} // namespace L10N
} // namespace Korvel::System

#pragma GCC visibility pop
