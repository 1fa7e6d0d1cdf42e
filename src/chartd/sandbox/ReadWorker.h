#pragma once

#include "chartd/sandbox/ReadMessages.h"
#include "chartd/sandbox/ReadWork.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace chartd {

// Where chartd finds the worker program: beside the running program's own directory, at the
// place the build and the installation both put it (../libexec/chartd/chartd-read-worker from
// bin/). Empty when the running program's path cannot be read.
std::string defaultReadWorkerProgram();

// How read workers are started.
struct ReadWorkerOptions {
    std::string program;        // the worker program (chartd-read-worker)
    ReadLimits limits;          // what one read may take
    std::size_t maxFileBytes = 0;  // the largest picture a job may hold
    std::chrono::seconds cpu{0};   // processor time of the worker's whole life
};

// A worker that could not be started or did not get ready; what() says why.
class ReadWorkerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One read worker: the worker program started in a process of its own (its own process group, so
// that a terminal's Ctrl+C reaches chartd only), with a socket pair to it, confined and waiting
// for one job. The destructor kills it with SIGKILL when it still runs and reaps it: it never
// waits for a search. Used by one thread at a time.
class ReadWorker {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the worker and waits until it says it is confined and ready: at most readyWithin,
    // and only until the descriptor `interrupt` (-1: none) becomes readable. Throws
    // ReadWorkerStartError when it cannot be started, exits, does not get ready in time or is
    // interrupted.
    ReadWorker(const ReadWorkerOptions& options, std::chrono::milliseconds readyWithin, int interrupt = -1);
    ~ReadWorker();
    ReadWorker(const ReadWorker&) = delete;
    ReadWorker& operator=(const ReadWorker&) = delete;

    enum class Ended {
        Replied,      // the worker answered: see reply
        Late,         // the deadline came first
        Interrupted,  // `interrupt` became readable first
        Failed,       // the worker died, or answered something that is not a reply
        NoWorker,     // no worker could be started for the job (the caller's own outcome)
    };
    struct Outcome {
        Ended ended = Ended::Failed;
        ReadReply reply;
    };

    // Gives the worker its one job (the picture, and `budget` for its search) and waits for the
    // reply until `deadline`, or until the descriptor `interrupt` (-1: none) becomes readable. A
    // worker takes one job: destroy it afterwards, whatever the outcome.
    Outcome read(std::string_view file, std::chrono::milliseconds budget, Clock::time_point deadline, int interrupt);

    pid_t pid() const { return m_pid; }
    // Whether the worker process still runs (it may have been killed while it waited for a job).
    bool running() const;

private:
    pid_t m_pid = -1;
    int m_socket = -1;
};

}  // namespace chartd
