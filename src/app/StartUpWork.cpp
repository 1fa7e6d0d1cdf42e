#include "StartUpWork.h"

#include <system_error>
#include <utility>

StartUpWork::StartUpWork(bool internetThreadSafe, std::function<bool()> prepareInternet,
                         std::function<void()> prepareFonts)
    : m_internetOnThread(internetThreadSafe)
    , m_prepareInternet(std::move(prepareInternet))
    , m_prepareFonts(std::move(prepareFonts))
{
}

StartUpWork::~StartUpWork()
{
    // A start-up that failed before the application object existed still lets the thread end.
    if (!m_createdSignalled.exchange(true))
        m_created.set_value();
    if (m_thread.joinable())
        m_thread.join();
}

void StartUpWork::start()
{
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        m_noThread = true;
    }
}

void StartUpWork::applicationCreated()
{
    if (!m_createdSignalled.exchange(true))
        m_created.set_value();
    if (!m_internetOnThread)
        m_prepareInternet();
    if (m_noThread) {
        // No thread to be had: the same work, here and now.
        if (m_internetOnThread)
            m_prepareInternet();
        m_prepareFonts();
    }
}

void StartUpWork::waitForFonts()
{
    if (!m_noThread)
        m_fontsDone.wait();
}

void StartUpWork::run()
{
    if (m_internetOnThread)
        m_prepareInternet();
    m_createdDone.wait();
    m_prepareFonts();
    m_fontsReady.set_value();
}
