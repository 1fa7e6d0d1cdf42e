#include "StartUpWork.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The main thread's start-up as the work sees it: plain (not atomic) state that the
// application object's constructor writes, as setlocale writes the C library's locale. Under
// ThreadSanitizer, a read of it on the start-up thread beside the write is reported.
struct MainThread {
    int locale = 0;
    std::thread::id id = std::this_thread::get_id();
};

TEST(StartUpWork, ReadsTheFontsOnlyOnceTheApplicationExistsAndSetsUpHttpWhereSafe)
{
    struct Case {
        const char* name;
        bool internetThreadSafe;
    };
    const Case cases[] = {
        {"libcurl thread-safe", true},
        {"libcurl not thread-safe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainThread main;
        int localeSeenByFonts = -1;
        std::thread::id fontsThread;
        std::thread::id internetThread;
        int internetCalls = 0;
        int fontsCalls = 0;
        {
            StartUpWork work(
                c.internetThreadSafe,
                [&] {
                    internetThread = std::this_thread::get_id();
                    ++internetCalls;
                    return true;
                },
                [&] {
                    fontsThread = std::this_thread::get_id();
                    localeSeenByFonts = main.locale;
                    ++fontsCalls;
                });
            work.start();
            main.locale = 1;  // the application object's constructor
            work.applicationCreated();
            work.waitForFonts();
            EXPECT_EQ(localeSeenByFonts, 1);
            EXPECT_EQ(fontsCalls, 1);
        }
        EXPECT_EQ(internetCalls, 1);
        EXPECT_NE(fontsThread, main.id);
        if (c.internetThreadSafe)
            EXPECT_NE(internetThread, main.id);
        else
            EXPECT_EQ(internetThread, main.id);
    }
}

TEST(StartUpWork, EndsWhenTheApplicationWasNeverCreated)
{
    int fontsCalls = 0;
    {
        StartUpWork work(true, [] { return true; }, [&] { ++fontsCalls; });
        work.start();
    }
    // The thread was let go at the end and did its remaining work; nothing hangs.
    EXPECT_EQ(fontsCalls, 1);
}

}  // namespace
