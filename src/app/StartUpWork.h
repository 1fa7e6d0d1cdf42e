#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <thread>

// The start-up work that needs no window, on a thread of its own: setting up the HTTP library
// for the first request while the main thread creates the application object, then reading
// the font configuration once that is done. Joined when it goes out of scope.
//
// Nothing on this thread reads the locale while the application object is being created: its
// constructor sets the locale from the environment (setlocale), which the C library does not make
// safe against readers on other threads, and fontconfig's configuration parser reads it
// (localeconv, strtod). The HTTP library's set-up may run beside the constructor, but only where
// the library says its global set-up is thread-safe; elsewhere it runs on the main thread once
// the application object exists, where the first request would otherwise run it.
class StartUpWork {
public:
    // internetThreadSafe: whether prepareInternet may run on the thread. Both functions are
    // called once each.
    StartUpWork(bool internetThreadSafe, std::function<bool()> prepareInternet, std::function<void()> prepareFonts);
    ~StartUpWork();
    StartUpWork(const StartUpWork&) = delete;
    StartUpWork& operator=(const StartUpWork&) = delete;

    // Starts the thread; without a thread to be had, the work runs on this thread's calls below.
    void start();

    // Call once the application object exists, from the main thread: lets the fonts be read (and
    // sets up the HTTP library here, where that is not thread-safe).
    void applicationCreated();

    // Returns once the font configuration has been read.
    void waitForFonts();

private:
    void run();

    const bool m_internetOnThread;
    const std::function<bool()> m_prepareInternet;
    const std::function<void()> m_prepareFonts;
    bool m_noThread = false;
    std::atomic<bool> m_createdSignalled{false};
    std::promise<void> m_created;
    std::shared_future<void> m_createdDone = m_created.get_future().share();
    std::promise<void> m_fontsReady;
    std::shared_future<void> m_fontsDone = m_fontsReady.get_future().share();
    std::thread m_thread;
};
