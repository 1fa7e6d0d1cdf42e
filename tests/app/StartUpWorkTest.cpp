#include "StartUpWork.h"

#include <atomic>
#include <thread>

#include <locale.h>

#include <gtest/gtest.h>

namespace {

// Where a piece of the start-up work ran.
struct Seen {
    std::thread::id thread;
    bool ownLocale = false;  // in a locale of the thread's own, not the process's
    int calls = 0;
};

void note(Seen& seen)
{
    seen.thread = std::this_thread::get_id();
    seen.ownLocale = uselocale(static_cast<locale_t>(nullptr)) != LC_GLOBAL_LOCALE;
    ++seen.calls;
}

TEST(StartUpWork, TheThreadNeverReadsTheProcessLocaleAndSetsUpHttpOnlyWhereSafe)
{
    struct Case {
        const char* name;
        bool internetThreadSafe;
    };
    const Case cases[] = {
        {"libcurl thread-safe", true},
        {"libcurl not thread-safe", false},
    };
    const std::thread::id main = std::this_thread::get_id();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen fonts;
        Seen internet;
        {
            StartUpWork work(
                c.internetThreadSafe,
                [&] {
                    note(internet);
                    return true;
                },
                [&] { note(fonts); });
            work.start();
            // The application object's constructor runs here, setting the process's locale.
            work.applicationCreated();
            work.waitForFonts();
            EXPECT_EQ(fonts.calls, 1);
            EXPECT_NE(fonts.thread, main);
            EXPECT_TRUE(fonts.ownLocale);
        }
        EXPECT_EQ(internet.calls, 1);
        if (c.internetThreadSafe) {
            EXPECT_NE(internet.thread, main);
            EXPECT_TRUE(internet.ownLocale);
        } else {
            EXPECT_EQ(internet.thread, main);
        }
    }
    // The main thread's own setting is left as it was.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
}

TEST(StartUpWork, EndsWhenTheApplicationWasNeverCreated)
{
    std::atomic<int> fontsCalls = 0;
    {
        StartUpWork work(true, [] { return true; }, [&] { ++fontsCalls; });
        work.start();
    }
    EXPECT_EQ(fontsCalls, 1);
}

}  // namespace
