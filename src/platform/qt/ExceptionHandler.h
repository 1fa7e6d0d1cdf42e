#pragma once

#include <QString>

#include <exception>

// The words the user is shown for a raised error: an Exception's message, "Out of memory" for
// std::bad_alloc, what() for any other standard exception, a fixed sentence for anything else.
// error must not be null.
QString ExceptionMessage(const std::exception_ptr& error);

// The application's default error handler: shows the error's message in an error box captioned
// with the application title, with a full stop added when the message does not end in one, and
// returns so that the program goes on. Never throws; error must not be null.
void HandleException(const std::exception_ptr& error) noexcept;
