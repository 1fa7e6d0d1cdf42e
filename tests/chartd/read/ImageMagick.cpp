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

std::string imageMagickCombine(const std::string& before, const std::vector<std::string>& pictures,
                               const std::string& after, const std::string& outFormat)
{
    std::vector<std::unique_ptr<TempFile>> files;
    std::string inputs = before;
    for (const std::string& picture : pictures) {
        files.push_back(std::make_unique<TempFile>());
        std::ofstream(files.back()->path(), std::ios::binary) << picture;
        inputs += " " + files.back()->path();
    }
    return run(inputs, after, outFormat);
}

std::string imageMagickAnimation(const std::vector<std::string>& frames)
{
    return imageMagickCombine("-delay 10 -loop 0", frames, {}, "gif");
}

std::string rsvgToPng(const std::string& svg)
{
    TempFile in;
    TempFile out;
    std::ofstream(in.path(), std::ios::binary) << svg;
    const std::string command = std::string(RSVG_CONVERT) + " -f png -o " + out.path() + " " + in.path() + " 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("rsvg-convert failed: " + command);
    std::ifstream file(out.path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace chartd::test
