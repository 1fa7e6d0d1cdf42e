#pragma once

#include <string>

namespace chartd::test {

// A PNG of `count` QR finder patterns (7x7 modules of `moduleSize` pixels each: the dark ring,
// the light ring and the dark 3x3 core) in a square grid on white, a module apart. ZXing's QR
// detector pairs every finder-like square with every other, so its time grows with the cube of
// their number: a few hundred bytes hold minutes of work.
std::string finderGridPng(int count, int moduleSize = 2);

// A progressive JPEG of width x height pixels in colour without chroma subsampling (three
// components of two bytes a pixel held at once while decoding), of a smooth gradient that
// compresses into a few hundred kilobytes.
std::string progressiveColourJpeg(int width, int height);

}  // namespace chartd::test
