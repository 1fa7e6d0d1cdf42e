// The places for uploads: capped in all and per client, each client being an IPv4 address or an
// IPv6 /64, and every place given back.
#include "chartd/http/UploadSlots.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace {

using chartd::UploadSlots;

std::string keyOf(const std::string& address)
{
    sockaddr_storage storage{};
    if (inet_pton(AF_INET, address.c_str(), &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
        storage.ss_family = AF_INET;
    } else if (inet_pton(AF_INET6, address.c_str(), &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr) == 1) {
        storage.ss_family = AF_INET6;
    } else {
        ADD_FAILURE() << "not an address: " << address;
    }
    return chartd::clientKeyOf(reinterpret_cast<const sockaddr*>(&storage));
}

TEST(UploadSlots, AClientIsAnIpv4AddressOrAnIpv6Network)
{
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(keyOf(c.address), c.key);
    }
    EXPECT_EQ(chartd::clientKeyOf(nullptr), "");
}

TEST(UploadSlots, CapsEachClientAndAllTogether)
{
    UploadSlots slots(5, 2);
    EXPECT_EQ(slots.take("a"), UploadSlots::Taken::Yes);
    EXPECT_EQ(slots.take("a"), UploadSlots::Taken::Yes);
    EXPECT_EQ(slots.take("a"), UploadSlots::Taken::ClientBusy);
    EXPECT_EQ(slots.take("b"), UploadSlots::Taken::Yes);
    EXPECT_EQ(slots.take("b"), UploadSlots::Taken::Yes);
    EXPECT_EQ(slots.take("c"), UploadSlots::Taken::Yes);
    EXPECT_EQ(slots.inUse(), 5u);
    EXPECT_EQ(slots.take("d"), UploadSlots::Taken::AllBusy);
    slots.give("a");
    EXPECT_EQ(slots.take("d"), UploadSlots::Taken::Yes) << "a place given back is free for anyone";
    EXPECT_EQ(slots.take("a"), UploadSlots::Taken::AllBusy);
    slots.give("b");
    EXPECT_EQ(slots.take("a"), UploadSlots::Taken::Yes) << "a's own place came back too";
    for (const char* client : {"a", "a", "b", "c", "d"})
        slots.give(client);
    EXPECT_EQ(slots.inUse(), 0u);
    slots.give("never took one");
    EXPECT_EQ(slots.inUse(), 0u);
}

}  // namespace
