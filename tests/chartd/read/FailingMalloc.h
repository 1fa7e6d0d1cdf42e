#pragma once

namespace chartd::test {

// A test program that links FailingMalloc.cpp has its own malloc, which can be told to fail once:
// the n-th call (from 1) on the calling thread from now on returns null, as when memory runs
// out; every other call succeeds. 0 disarms it. Not available in builds with a sanitizer, whose
// allocator this one cannot stand in for: there mallocFailuresWork() is false.
bool mallocFailuresWork();
void failNthMalloc(unsigned long n);
// Whether the failure armed last has happened.
bool mallocFailed();

}  // namespace chartd::test
