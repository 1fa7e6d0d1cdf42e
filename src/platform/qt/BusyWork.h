#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

// How long work runs before the wait cursor shows.
inline constexpr std::chrono::milliseconds kBusyCursorDelay{300};

// Runs work on a thread of its own and returns when it has ended, rethrowing on this thread
// whatever it threw. Call it from the user-interface thread. Meanwhile that thread goes on with
// the events that keep the windows on screen (exposures, repaints, resizes by the window
// manager) and with timers, but with none of the user's input: keys, clicks and close requests
// stay queued and are delivered after the return, in the order they came, so no command of the
// user runs in between. Input that arrives by other roads is dealt with the same way: text
// committed by an input method is kept and delivered after the return, in order; a drag is
// refused wherever it is dropped; commands passed to DeferWhileBusy (those that accessibility
// tools trigger included) run after the return, in order. Once work has run for
// kBusyCursorDelay, the wait cursor shows over the program's windows until the return. work
// must not touch widgets; it may run while no window is shown yet.
//
// Returns true when work ran to its end. Returns false when the application was told to quit
// meanwhile (QCoreApplication::quit or exit, a session manager's logout): the stop token given
// to work is then triggered and RunBusy waits for work to end, which it should do promptly;
// what work threw is dropped and nothing kept is delivered.
bool RunBusy(const std::function<void(std::stop_token)>& work);

// Whether RunBusy is running on this thread.
bool IsBusy() noexcept;

// While RunBusy runs, keeps command to run once it has returned (after the input kept before it)
// and returns true; otherwise returns false and does nothing, so the caller runs the command
// itself. Call it from the user-interface thread.
bool DeferWhileBusy(std::function<void()> command);
