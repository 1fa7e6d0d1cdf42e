#pragma once

#include <functional>
#include <future>
#include <thread>

#include <locale.h>

// The start-up work that needs no window, on a thread of its own while the main thread creates
// the application object: reading the font configuration, then setting up the HTTP library for
// the first request. Joined when it goes out of scope.
//
// The application object's constructor sets the process's locale from the environment
// (setlocale), which the C library does not make safe against threads reading it meanwhile, and
// fontconfig's configuration parser reads the locale (localeconv, strtod). So the thread works
// in a locale of its own, the "C" locale, and never reads the process's: nothing it does reads
// what the constructor writes. The HTTP library's set-up runs on the thread only where the
// library says its global set-up is thread-safe; elsewhere it runs on the main thread once the
// application object exists, where the first request would otherwise run it.
class StartUpWork {
public:
    // internetThreadSafe: whether prepareInternet may run on the thread. Both functions are
    // called once each.
    StartUpWork(bool internetThreadSafe, std::function<bool()> prepareInternet, std::function<void()> prepareFonts);
    ~StartUpWork();
    StartUpWork(const StartUpWork&) = delete;
    StartUpWork& operator=(const StartUpWork&) = delete;

    // Starts the thread; without a thread (or a locale for it) to be had, the work runs in
    // applicationCreated().
    void start();

    // Call from the main thread once the application object exists.
    void applicationCreated();

    // Returns once the font configuration has been read.
    void waitForFonts();

private:
    void run();

    const bool m_internetOnThread;
    const std::function<bool()> m_prepareInternet;
    const std::function<void()> m_prepareFonts;
    bool m_noThread = false;
    locale_t m_threadLocale = nullptr;
    std::promise<void> m_fontsReady;
    std::shared_future<void> m_fontsDone = m_fontsReady.get_future().share();
    std::thread m_thread;
};
