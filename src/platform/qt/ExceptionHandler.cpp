#include "ExceptionHandler.h"

#include "Exception.h"
#include "MessageDialogs.h"

#include <new>

QString ExceptionMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return QString::fromStdString(e.message());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred");
    }
}

void HandleException(const std::exception_ptr& error) noexcept
{
    try {
        QString text = ExceptionMessage(error);
        if (!text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
        ShowError(text);
    } catch (...) {
        // A failure while reporting (no memory left for the box) must not end the program.
    }
}
