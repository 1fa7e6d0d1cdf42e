#include "Exception.h"

#include <utility>

Exception::Exception(std::string message) : m_message(std::move(message)) {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}
