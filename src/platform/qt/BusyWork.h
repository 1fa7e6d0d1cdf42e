#pragma once

#include <chrono>
#include <functional>

// How long work runs before the wait cursor shows.
inline constexpr std::chrono::milliseconds kBusyCursorDelay{300};

// Runs work on a thread of its own and returns when it has ended, rethrowing on this thread
// whatever it threw. Call it from the user-interface thread. Meanwhile that thread goes on with
// the events that keep the windows on screen (exposures, repaints, resizes by the window
// manager) and with timers, but with none of the user's input: keys, clicks and close requests
// stay queued and are delivered after the return, in the order they came, so no command of the
// user runs in between. Once work has run for kBusyCursorDelay, the wait cursor shows over the
// program's windows until the return. work must not touch widgets; it may run while no window
// is shown yet.
void RunBusy(const std::function<void()>& work);
