#include "ImageMagick.h"

#include "TempFile.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace chartd::test {
namespace {

std::string run(const std::string& input, const std::string& arguments, const std::string& outFormat)
{
    TempFile out;
    const std::string command = std::string(IMAGEMAGICK_CONVERT) + " " + input + " " + arguments + " " + outFormat +
                                ":" + out.path() + " 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("convert failed: " + command);
    return out.contents();
}

}  // namespace

std::string imageMagickConvert(const std::string& picture, const std::string& arguments, const std::string& outFormat)
{
    const TempFile in(picture);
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
        files.push_back(std::make_unique<TempFile>(picture));
        inputs += " " + files.back()->path();
    }
    return run(inputs, after, outFormat);
}

std::string imageMagickGrid(const std::vector<std::string>& pictures, std::size_t columns)
{
    if (columns == 0 || pictures.empty() || pictures.size() % columns != 0)
        throw std::invalid_argument("imageMagickGrid: the pictures must fill whole rows");
    std::vector<std::unique_ptr<TempFile>> files;
    std::string inputs;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        files.push_back(std::make_unique<TempFile>(pictures[i]));
        if (i % columns == 0)
            inputs += " \\(";
        inputs += " " + files.back()->path();
        if (i % columns == columns - 1)
            inputs += " +append \\)";
    }
    return run(inputs, "-append", "png");
}

std::string imageMagickAnimation(const std::vector<std::string>& frames)
{
    return imageMagickCombine("-delay 10 -loop 0", frames, {}, "gif");
}

std::string rsvgToPng(const std::string& svg)
{
    const TempFile in(svg);
    const TempFile out;
    const std::string command = std::string(RSVG_CONVERT) + " -f png -o " + out.path() + " " + in.path() + " 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("rsvg-convert failed: " + command);
    return out.contents();
}

}  // namespace chartd::test
