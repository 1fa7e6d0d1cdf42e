#pragma once

#include <stdexcept>

namespace chartd {

// Why the encoder could not make a symbol. what() is a one-line reason in English that never
// quotes the payload.
class QrError : public std::runtime_error {
public:
    enum class Kind {
        DoesNotFit,  // the payload needs more bits than version 40 holds at the level
        BadInput,    // an argument outside its documented range (a version, a mask)
    };

    QrError(Kind kind, const std::string& reason) : std::runtime_error(reason), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

}  // namespace chartd
