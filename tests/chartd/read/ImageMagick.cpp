#include "ImageMagick.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace chartd::test {
namespace {

// A file in the temporary directory, removed when the object goes.
class TempFile {
public:
    TempFile()
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/chartd-read-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("cannot make a temporary file");
        close(fd);
        m_path = pattern;
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string run(const std::string& input, const std::string& arguments, const std::string& outFormat)
{
    TempFile out;
    const std::string command = std::string(IMAGEMAGICK_CONVERT) + " " + input + " " + arguments + " " + outFormat +
                                ":" + out.path() + " 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("convert failed: " + command);
    std::ifstream file(out.path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace

std::string imageMagickConvert(const std::string& picture, const std::string& arguments, const std::string& outFormat)
{
    TempFile in;
    std::ofstream(in.path(), std::ios::binary) << picture;
    return run(in.path(), arguments, outFormat);
}

std::string imageMagickDraw(const std::string& arguments, const std::string& outFormat)
{
    return run({}, arguments, outFormat);
}

std::string imageMagickAnimation(const std::vector<std::string>& frames)
{
    std::vector<std::unique_ptr<TempFile>> files;
    std::string inputs = "-delay 10 -loop 0";
    for (const std::string& frame : frames) {
        files.push_back(std::make_unique<TempFile>());
        std::ofstream(files.back()->path(), std::ios::binary) << frame;
        inputs += " " + files.back()->path();
    }
    return run(inputs, {}, "gif");
}

}  // namespace chartd::test
