#include "StartUpWork.h"

#include <system_error>
#include <utility>

#include <locale.h>

namespace {

// Makes the calling thread work in locale, instead of the process's locale, while it lives.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t locale) : m_previous(uselocale(locale)) {}
    ~ThreadLocale() { uselocale(m_previous); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t m_previous;
};

}  // namespace

StartUpWork::StartUpWork(bool internetThreadSafe, std::function<bool()> prepareInternet,
                         std::function<void()> prepareFonts)
    : m_internetOnThread(internetThreadSafe)
    , m_prepareInternet(std::move(prepareInternet))
    , m_prepareFonts(std::move(prepareFonts))
{
}

StartUpWork::~StartUpWork()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_threadLocale)
        freelocale(m_threadLocale);
}

void StartUpWork::start()
{
    m_threadLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!m_threadLocale) {
        m_noThread = true;
        return;
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        m_noThread = true;
    }
}

void StartUpWork::applicationCreated()
{
    if (m_noThread) {
        // No thread to be had: the same work, here and now.
        m_prepareFonts();
        m_prepareInternet();
        return;
    }
    if (!m_internetOnThread)
        m_prepareInternet();
}

void StartUpWork::waitForFonts()
{
    if (!m_noThread)
        m_fontsDone.wait();
}

void StartUpWork::run()
{
    const ThreadLocale own(m_threadLocale);
    m_prepareFonts();
    m_fontsReady.set_value();
    if (m_internetOnThread)
        m_prepareInternet();
}
