#pragma once

#include <stdexcept>
#include <string>

namespace chartd {

// The server could not start; what() says why in one line.
class StartError : public std::runtime_error {
public:
    explicit StartError(const std::string& message, bool addressInUse = false)
        : std::runtime_error(message), m_addressInUse(addressInUse)
    {
    }

    // Another socket already listens on the requested address and port.
    bool addressInUse() const { return m_addressInUse; }

private:
    bool m_addressInUse;
};

}  // namespace chartd
