#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace chartd::test {

// Runs ImageMagick's convert on a picture held in memory: `convert <in> <arguments> <out>`, where
// the input's format is read from its bytes and outFormat (png, gif, jpg...) names the output's.
// Throws std::runtime_error when convert fails.
std::string imageMagickConvert(const std::string& picture, const std::string& arguments, const std::string& outFormat);

// Runs `convert <arguments> <out>` with no input picture (for pictures ImageMagick draws itself).
std::string imageMagickDraw(const std::string& arguments, const std::string& outFormat);

// Runs `convert <before> <each picture> <after> <out>` on pictures held in memory.
std::string imageMagickCombine(const std::string& before, const std::vector<std::string>& pictures,
                               const std::string& after, const std::string& outFormat);

// A PNG of pictures held in memory laid out in rows of `columns`, left to right, rows top to
// bottom, edge to edge (as `montage -geometry +0+0` lays out pictures of one size): each row
// joined by +append, the rows by -append. Throws std::invalid_argument unless the pictures fill
// whole rows, std::runtime_error when convert fails.
std::string imageMagickGrid(const std::vector<std::string>& pictures, std::size_t columns);

// Joins pictures held in memory as the frames of an animated GIF, in order.
std::string imageMagickAnimation(const std::vector<std::string>& frames);

// An SVG document rendered to PNG by librsvg's rsvg-convert, at its own size.
std::string rsvgToPng(const std::string& svg);

}  // namespace chartd::test
