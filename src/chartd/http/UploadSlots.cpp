#include "chartd/http/UploadSlots.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace chartd {

UploadSlots::UploadSlots(unsigned maxInAll, unsigned maxPerClient) : m_maxInAll(maxInAll), m_maxPerClient(maxPerClient)
{
}

UploadSlots::Taken UploadSlots::take(const std::string& client)
{
    std::lock_guard lock(m_mutex);
    if (m_inUse >= m_maxInAll)
        return Taken::AllBusy;
    unsigned& mine = m_byClient[client];
    if (mine >= m_maxPerClient) {
        if (mine == 0)
            m_byClient.erase(client);
        return Taken::ClientBusy;
    }
    ++mine;
    ++m_inUse;
    return Taken::Yes;
}

void UploadSlots::give(const std::string& client) noexcept
{
    std::lock_guard lock(m_mutex);
    const auto entry = m_byClient.find(client);
    if (entry == m_byClient.end())
        return;
    --m_inUse;
    if (--entry->second == 0)
        m_byClient.erase(entry);
}

unsigned UploadSlots::inUse() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

std::string clientKeyOf(const sockaddr* address)
{
    if (!address)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family != AF_INET6)
        return {};
    in6_addr network = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&network)) {
        in_addr v4{};
        std::memcpy(&v4, network.s6_addr + 12, sizeof v4);
        inet_ntop(AF_INET, &v4, text, sizeof text);
        return text;
    }
    std::memset(network.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &network, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace chartd
