#pragma once

// GLYPHON_SANITIZED_BUILD is defined in a build with AddressSanitizer or ThreadSanitizer (GCC and
// clang alike): their allocators and shadow memory stand in the way of tests that limit a
// process's address space or replace malloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GLYPHON_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GLYPHON_SANITIZED_BUILD 1
#endif
#endif
