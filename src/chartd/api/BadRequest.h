#pragma once

#include <stdexcept>

namespace chartd {

// A request the service cannot serve as asked. what() is a one-line reason, in English, that the
// server sends back with status 400. It never quotes the request's text beyond one character.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace chartd
