#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

struct sockaddr;

namespace chartd {

// The places for uploads being received or read at once: at most maxInAll, and of those at most
// maxPerClient from one client. A client is its IPv4 address, or the /64 network of its IPv6
// address (one subscriber's share, which a single machine can fill with addresses at will); an
// IPv4 address mapped into IPv6 counts as the IPv4 address. Thread-safe.
class UploadSlots {
public:
    UploadSlots(unsigned maxInAll, unsigned maxPerClient);

    enum class Taken { Yes, AllBusy, ClientBusy };
    // Takes a place for an upload of `client` (clientKeyOf) when one is free.
    Taken take(const std::string& client);
    // Gives back a place taken for `client`.
    void give(const std::string& client) noexcept;

    unsigned inUse() const;

private:
    const unsigned m_maxInAll;
    const unsigned m_maxPerClient;
    mutable std::mutex m_mutex;
    unsigned m_inUse = 0;
    std::unordered_map<std::string, unsigned> m_byClient;
};

// The client an upload from `address` counts for (see UploadSlots): "a.b.c.d" or "xxxx:...:/64";
// empty when the address is unknown (all such uploads then count as one client).
std::string clientKeyOf(const sockaddr* address);

}  // namespace chartd
