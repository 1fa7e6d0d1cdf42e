#include "chartd/sandbox/Confinement.h"

#include <seccomp.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHARTD_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CHARTD_SANITIZED_BUILD 1
#endif
#endif

namespace chartd {
namespace {

[[noreturn]] void fail(const std::string& step, int error)
{
    throw ConfinementError(step + ": " + std::strerror(error));
}

void setLimit(int resource, rlim_t soft, rlim_t hard, const char* name)
{
    const rlimit limit{soft, hard};
    if (setrlimit(resource, &limit) != 0)
        fail(std::string("setrlimit ") + name, errno);
}

#ifndef CHARTD_SANITIZED_BUILD
// The bytes mapped into the process now (the first figure of /proc/self/statm, in pages).
std::size_t mappedBytes()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("open /proc/self/statm", errno);
    char text[128] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    const int error = errno;
    close(fd);
    if (got <= 0)
        fail("read /proc/self/statm", got < 0 ? error : EIO);
    const unsigned long long pages = std::strtoull(text, nullptr, 10);
    return std::size_t(pages) * std::size_t(sysconf(_SC_PAGESIZE));
}
#endif

void closeOtherDescriptors()
{
    // Standard input and output are chartd's (a terminal, a pipe a script waits on): not the
    // worker's. Standard error stays for a last word.
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    if (close_range(kReadWorkerSocket + 1, ~0u, 0) == 0)
        return;
    // Kernels before 5.9.
    const long open = sysconf(_SC_OPEN_MAX);
    for (long fd = kReadWorkerSocket + 1; fd < (open > 0 ? open : 1024); ++fd)
        close(int(fd));
}

struct FilterRelease {
    void operator()(void* filter) const noexcept { seccomp_release(static_cast<scmp_filter_ctx>(filter)); }
};

void allow(scmp_filter_ctx filter, int call, unsigned count = 0, const scmp_arg_cmp* conditions = nullptr)
{
    const int result = seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, count, conditions);
    if (result != 0)
        fail("seccomp_rule_add", -result);
}

void allowIf(scmp_filter_ctx filter, int call, scmp_arg_cmp condition)
{
    allow(filter, call, 1, &condition);
}

// Argument `arg` (from 0) equals `value`.
scmp_arg_cmp argumentIs(unsigned arg, scmp_datum_t value)
{
    return scmp_arg_cmp{arg, SCMP_CMP_EQ, value, 0};
}

// Argument `arg` has none of the bits of `mask`.
scmp_arg_cmp argumentLacks(unsigned arg, scmp_datum_t mask)
{
    return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, mask, 0};
}

void installFilter()
{
    const std::unique_ptr<void, FilterRelease> owned(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    scmp_filter_ctx filter = owned.get();
    if (!filter)
        fail("seccomp_init", ENOMEM);
#ifdef CHARTD_SANITIZED_BUILD
    // The sanitizers' runtime tells readable memory by writing it into a pipe of its own.
    allow(filter, SCMP_SYS(pipe));
    allow(filter, SCMP_SYS(pipe2));
    allow(filter, SCMP_SYS(read));
    allow(filter, SCMP_SYS(write));
#else
    // The socket to chartd, and standard error for a last word.
    allowIf(filter, SCMP_SYS(read), argumentIs(0, kReadWorkerSocket));
    allowIf(filter, SCMP_SYS(write), argumentIs(0, kReadWorkerSocket));
    allowIf(filter, SCMP_SYS(write), argumentIs(0, STDERR_FILENO));
#endif
    allowIf(filter, SCMP_SYS(writev), argumentIs(0, STDERR_FILENO));
    allow(filter, SCMP_SYS(close));
    // Memory, never executable.
    allow(filter, SCMP_SYS(brk));
    allowIf(filter, SCMP_SYS(mmap), argumentLacks(2, PROT_EXEC));
    allowIf(filter, SCMP_SYS(mprotect), argumentLacks(2, PROT_EXEC));
    allow(filter, SCMP_SYS(munmap));
    allow(filter, SCMP_SYS(mremap));
    allow(filter, SCMP_SYS(madvise));
    allow(filter, SCMP_SYS(futex));
    // Clocks (usually answered without a system call), randomness, yielding.
    allow(filter, SCMP_SYS(clock_gettime));
    allow(filter, SCMP_SYS(clock_getres));
    allow(filter, SCMP_SYS(gettimeofday));
    allow(filter, SCMP_SYS(getrandom));
    allow(filter, SCMP_SYS(sched_yield));
    // Reading its own limits; never setting them.
    allowIf(filter, SCMP_SYS(prlimit64), argumentIs(2, 0));
    // abort() and raise(): signals to itself only.
    const auto self = scmp_datum_t(getpid());
    allow(filter, SCMP_SYS(getpid));
    allow(filter, SCMP_SYS(gettid));
    allowIf(filter, SCMP_SYS(tgkill), argumentIs(0, self));
    allow(filter, SCMP_SYS(rt_sigprocmask));
    allow(filter, SCMP_SYS(rt_sigaction));
    allow(filter, SCMP_SYS(rt_sigreturn));
    // Asked (never set) by AddressSanitizer before each exception is thrown.
    allow(filter, SCMP_SYS(sigaltstack));
    allow(filter, SCMP_SYS(restart_syscall));
    allow(filter, SCMP_SYS(exit));
    allow(filter, SCMP_SYS(exit_group));
    const int loaded = seccomp_load(filter);
    if (loaded != 0)
        fail("seccomp_load", -loaded);
}

// Brings in what the first exception thrown would otherwise load lazily, while files may still
// be read.
void warmUp()
{
    try {
        throw ConfinementError("warm-up");
    } catch (const ConfinementError&) {
    }
}

}  // namespace

void confineReadWorker(const Confinement& confinement, long parentPid)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        fail("prctl PR_SET_PDEATHSIG", errno);
    if (long(getppid()) != parentPid)
        throw ConfinementError("the parent is gone");
    closeOtherDescriptors();
    warmUp();
    setLimit(RLIMIT_CORE, 0, 0, "RLIMIT_CORE");
    setLimit(RLIMIT_FSIZE, 0, 0, "RLIMIT_FSIZE");
    const auto cpu = rlim_t(confinement.cpu.count());
    setLimit(RLIMIT_CPU, cpu, cpu + 1, "RLIMIT_CPU");
#ifndef CHARTD_SANITIZED_BUILD
    const auto addressSpace = rlim_t(mappedBytes() + confinement.memory);
    setLimit(RLIMIT_AS, addressSpace, addressSpace, "RLIMIT_AS");
#endif
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail("prctl PR_SET_NO_NEW_PRIVS", errno);
    installFilter();
}

}  // namespace chartd
