#pragma once

// Helpers shared by the GoogleTest programs that download from LoopbackHttpServer through the
// program's HTTP client (they link glyphon_platform and GoogleTest).

#include "Internet.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// Requests go straight to the loopback servers whatever proxy the developer's shell names.
class DirectConnections : public ::testing::Environment {
public:
    void SetUp() override { clearProxyEnvironment(); }
};

// Shortens the HTTP client's time limits for one scope and puts the earlier ones back after.
class ScopedTimeouts {
public:
    explicit ScopedTimeouts(InternetTimeouts timeouts) : m_previous(GetInternetTimeouts())
    {
        SetInternetTimeouts(timeouts);
    }
    ~ScopedTimeouts() { SetInternetTimeouts(m_previous); }
    ScopedTimeouts(const ScopedTimeouts&) = delete;
    ScopedTimeouts& operator=(const ScopedTimeouts&) = delete;

private:
    InternetTimeouts m_previous;
};

// size bytes of a fixed pseudo-random pattern, so that a misplaced or repeated chunk shows.
inline std::string patterned(std::size_t size, std::uint32_t seed = 12345)
{
    std::string s(size, '\0');
    std::uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace testsupport
