#pragma once

#include <exception>
#include <string>

// The program's general error class. Every failure that a command reports to the user is an
// Exception (or one of its kinds below); its message is UTF-8 text shown as it stands.
class Exception : public std::exception {
public:
    explicit Exception(std::string message);

    // The message text, UTF-8.
    const std::string& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// A text that is not an integer: "''<text>'' is not a valid integer value".
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Memory could not be had, or a body outgrew the bound set for it. Message "Out of memory".
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

// The PNG decoder refused the data: a missing or short signature (one invalid-header message),
// or libpng's own words for any other fault. Also used when a picture is too large to decode.
class EPNGError : public Exception {
public:
    using Exception::Exception;
};

// A file could not be created: 'Cannot create file "<absolute path>". <system description>'.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// A file was created but could not be written to the end (full disk, I/O error).
class EWriteError : public Exception {
public:
    using Exception::Exception;
};
