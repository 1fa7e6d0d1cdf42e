#include "AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Exception.h"

namespace fs = std::filesystem;

namespace {

// Names tried for the new file before giving up, as mkstemp does when every one is taken.
constexpr int kNameAttempts = 100;

std::string systemMessage(int error)
{
    return std::generic_category().message(error);
}

[[noreturn]] void throwCreateError(const std::string& name, int error)
{
    throw EFCreateError("Cannot create file \"" + name + "\". " + systemMessage(error));
}

[[noreturn]] void throwWriteError(const std::string& name, int error)
{
    throw EWriteError("Cannot write file \"" + name + "\". " + systemMessage(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return m_fd; }
    // Closes now; returns 0 or the errno of the failed close.
    int close() noexcept
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// The new file beside the target: removed again unless it was renamed into place.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile()
    {
        if (!m_path.empty() && !m_kept)
            ::unlink(m_path.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates ".<name>.XXXXXX" beside target, the X's making a name no file has; mode is
    // open()'s, so the umask applies. Returns the descriptor, or -1 with errno set.
    int create(const fs::path& target, mode_t mode)
    {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const std::string prefix = (target.parent_path() / ("." + target.filename().string() + ".")).string();
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::uint64_t bits = 0;
            if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits)
                bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
                    * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(attempt);
            std::string path = prefix;
            for (int i = 0; i < 6; ++i, bits /= sizeof kLetters - 1)
                path += kLetters[bits % (sizeof kLetters - 1)];
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                m_path = std::move(path);
                return fd;
            }
            if (errno != EEXIST)
                return -1;
        }
        errno = EEXIST;
        return -1;
    }

    const std::string& path() const noexcept { return m_path; }
    void keep() noexcept { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& name)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwWriteError(name, errno);
        }
        if (written == 0)
            throwWriteError(name, EIO);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = path.empty() ? fs::path() : fs::absolute(path, ec);
    if (path.empty() || ec)
        throwCreateError(path, ec ? ec.value() : ENOENT);
    m_name = absolute.string();
}

void AtomicFile::replaceWith(std::span<const std::uint8_t> contents) const
{
    std::error_code ec;
    fs::path target = m_name;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            throwCreateError(m_name, EISDIR);
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            throwCreateError(m_name, EACCES);
        if (::access(target.c_str(), W_OK) != 0)
            throwCreateError(m_name, errno);
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    // A replacement starts private and takes the earlier file's attributes below; a new file
    // is created as any program creates one.
    PendingFile pending;
    FileDescriptor file(pending.create(target, exists ? 0600 : 0666));
    if (file.get() < 0)
        throwCreateError(m_name, errno);

    if (exists) {
        // Best effort: a failure leaves the private permissions, which is safe.
        int attributes = ::fchown(file.get(), existing.st_uid, existing.st_gid);
        attributes |= ::fchmod(file.get(), existing.st_mode & 0777);
        static_cast<void>(attributes);
    }

    writeAll(file.get(), contents.data(), contents.size(), m_name);
    if (::fsync(file.get()) != 0)
        throwWriteError(m_name, errno);
    if (const int error = file.close(); error != 0)
        throwWriteError(m_name, error);

    if (::rename(pending.path().c_str(), target.c_str()) != 0)
        throwCreateError(m_name, errno);
    pending.keep();

    // Makes the new name itself survive a crash; the data already has.
    const int folderFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}
