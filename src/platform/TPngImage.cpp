#include "TPngImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Exception.h"
#include "TMemoryStream.h"

namespace {

constexpr std::size_t kSignatureBytes = 8;

// Frees what libpng holds for a simplified-API image; safe after libpng freed it itself.
struct PngImageGuard {
    png_image& image;
    ~PngImageGuard() { png_image_free(&image); }
};

std::string systemMessage(int error)
{
    return std::generic_category().message(error);
}

[[noreturn]] void throwCreateError(const std::string& path, int error)
{
    throw EFCreateError("Cannot create file \"" + path + "\". " + systemMessage(error));
}

[[noreturn]] void throwWriteError(const std::string& path, int error)
{
    throw EWriteError("Cannot write file \"" + path + "\". " + systemMessage(error));
}

// The smallest simplified-API format that holds these RGBA pixels without loss.
png_uint_32 narrowestFormat(const std::vector<std::uint8_t>& rgba)
{
    bool opaque = true;
    bool gray = true;
    for (std::size_t i = 0; i < rgba.size() && (opaque || gray); i += 4) {
        opaque = opaque && rgba[i + 3] == 255;
        gray = gray && rgba[i] == rgba[i + 1] && rgba[i + 1] == rgba[i + 2];
    }
    if (gray)
        return opaque ? PNG_FORMAT_GRAY : PNG_FORMAT_GA;
    return opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
}

std::vector<std::uint8_t> encode(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    if (width <= 0 || height <= 0)
        throw EPNGError("There is no picture to encode");

    const png_uint_32 format = narrowestFormat(rgba);
    const std::size_t channels = PNG_IMAGE_PIXEL_CHANNELS(format);
    std::vector<std::uint8_t> pixels;
    try {
        if (channels == 4) {
            pixels = rgba;
        } else {
            pixels.resize(rgba.size() / 4 * channels);
            std::uint8_t* out = pixels.data();
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                switch (channels) {
                case 1: *out++ = rgba[i]; break;
                case 2: *out++ = rgba[i]; *out++ = rgba[i + 3]; break;
                default: *out++ = rgba[i]; *out++ = rgba[i + 1]; *out++ = rgba[i + 2]; break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;

    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr))
        throw EPNGError(image.message);
    std::vector<std::uint8_t> encoded;
    try {
        encoded.resize(size);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr))
        throw EPNGError(image.message);
    encoded.resize(size);
    return encoded;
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

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const noexcept { return m_path; }
    void keep() noexcept { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

mode_t currentUmask()
{
    // Read rather than set-and-restore, which would race with other threads creating files.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwWriteError(path, errno);
        }
        if (written == 0)
            throwWriteError(path, EIO);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void TPngImage::LoadFromStream(TMemoryStream& stream)
{
    m_width = 0;
    m_height = 0;
    m_pixels.clear();

    const auto all = stream.Bytes();
    const std::size_t start = std::min(stream.Position(), all.size());
    const auto data = all.subspan(start);
    stream.SetPosition(all.size());

    if (data.size() < kSignatureBytes || png_sig_cmp(data.data(), 0, kSignatureBytes) != 0)
        throw EPNGError(kInvalidHeaderMessage);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{image};
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        throw EPNGError(image.message);

    if (static_cast<std::uint64_t>(image.width) * image.height > kMaxPixels) {
        throw EPNGError("PNG image too large: " + std::to_string(image.width) + " x "
                        + std::to_string(image.height) + " pixels");
    }

    image.format = PNG_FORMAT_RGBA;
    // Sixteen-bit samples without gamma information are taken as sRGB, as viewers show them,
    // rather than as linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        throw EPNGError(image.message);

    m_width = static_cast<int>(image.width);
    m_height = static_cast<int>(image.height);
    m_pixels = std::move(pixels);
}

void TPngImage::SaveToStream(TMemoryStream& stream) const
{
    const auto encoded = encode(m_width, m_height, m_pixels);
    stream.Write(encoded.data(), encoded.size());
}

void TPngImage::SaveToFile(const std::string& path) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = path.empty() ? fs::path() : fs::absolute(path, ec);
    const std::string shown = absolute.empty() ? path : absolute.string();
    if (path.empty() || ec)
        throwCreateError(shown, ec ? ec.value() : ENOENT);

    const auto encoded = encode(m_width, m_height, m_pixels);

    // A link is followed, so the file it points to is replaced and the link stays.
    fs::path target = absolute;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            throwCreateError(shown, EISDIR);
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            throwCreateError(shown, EACCES);
        if (::access(target.c_str(), W_OK) != 0)
            throwCreateError(shown, errno);
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    } else if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    const fs::path folder = target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throwCreateError(shown, errno);
    FileDescriptor file(fd);
    TemporaryFile temporary(pattern);

    // Best effort: a failure leaves the private permissions of a temporary file, which is safe.
    int attributes = 0;
    if (exists) {
        attributes = ::fchown(file.get(), existing.st_uid, existing.st_gid);
        attributes |= ::fchmod(file.get(), existing.st_mode & 0777);
    } else {
        attributes = ::fchmod(file.get(), 0666 & ~currentUmask());
    }
    static_cast<void>(attributes);

    writeAll(file.get(), encoded.data(), encoded.size(), shown);
    if (::fsync(file.get()) != 0)
        throwWriteError(shown, errno);
    if (const int error = file.close(); error != 0)
        throwWriteError(shown, error);

    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        throwCreateError(shown, errno);
    temporary.keep();

    // Makes the new name itself survive a crash; the data already has.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

void TPngImage::Assign(int width, int height, std::vector<std::uint8_t> rgba)
{
    if (width < 0 || height < 0
        || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw std::invalid_argument("TPngImage::Assign: pixel data does not match the size");
    m_width = width;
    m_height = height;
    m_pixels = std::move(rgba);
}
