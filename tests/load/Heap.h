#pragma once
// Bytes the heap holds for the program, for tests that look for growth.
#include "Korvel/Runtime/Runtime.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes replace malloc and count what it holds themselves
// (gcc ships the runtime without this header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace ordwyn::test {

inline std::size_t HeapInUse()
{
    Korvel::Runtime::ReleaseKeptMemory(); // blocks kept for reuse are not a leak
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace ordwyn::test
