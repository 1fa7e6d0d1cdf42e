#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace chartd {

// The descriptor a read worker talks to chartd on.
inline constexpr int kReadWorkerSocket = 3;

// A step of confining a worker that failed; what() names it and the system's reason.
class ConfinementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a read worker may use.
struct Confinement {
    // Address space beyond what the process has mapped when confined (its program and
    // libraries): the heap, the stack and every mapping together. Not applied in builds with
    // AddressSanitizer or ThreadSanitizer, whose shadow memory is terabytes of address space.
    std::size_t memory = 0;
    // Processor time of the whole process (a second more ends it with SIGKILL).
    std::chrono::seconds cpu{0};
};

// Confines the calling process (a read worker, single-threaded) for reading one untrusted picture:
//   - it dies with its parent (and leaves at once when the parent is already gone: parentPid is
//     no longer its parent);
//   - every descriptor but kReadWorkerSocket and standard error is closed;
//   - resource limits: address space (see Confinement::memory), processor time, no core dumps,
//     no file may be written;
//   - a seccomp filter (libseccomp) lets through only what reading in memory needs: reading the
//     socket, writing to it and to standard error, memory mapping without execution, futexes,
//     clocks, signals to itself and exiting. Every other system call (opening a file, a socket,
//     another process, execve, ptrace...) fails with EPERM. Builds with a sanitizer also let
//     through the pipes its runtime checks memory with, and reading and writing any descriptor.
// Call it after every library is loaded and before the first untrusted byte is read. Throws
// ConfinementError when a step fails; the process must not go on then.
void confineReadWorker(const Confinement& confinement, long parentPid);

}  // namespace chartd
