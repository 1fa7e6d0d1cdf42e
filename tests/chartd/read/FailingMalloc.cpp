#include "FailingMalloc.h"

#include "SanitizedBuild.h"

#include <cstddef>

namespace {

thread_local unsigned long t_countdown = 0;
thread_local bool t_failed = false;

}  // namespace

#ifndef GLYPHON_SANITIZED_BUILD
// glibc's own allocator under its internal name: every other allocation function (free, calloc,
// realloc) stays glibc's, which frees what this returns.
extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size)
{
    if (t_countdown != 0 && --t_countdown == 0) {
        t_failed = true;
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

namespace chartd::test {

bool mallocFailuresWork()
{
#ifdef GLYPHON_SANITIZED_BUILD
    return false;
#else
    return true;
#endif
}

void failNthMalloc(unsigned long n)
{
    t_failed = false;
    t_countdown = n;
}

bool mallocFailed()
{
    return t_failed;
}

}  // namespace chartd::test
