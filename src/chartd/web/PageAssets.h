#pragma once

#include <span>
#include <string_view>

namespace chartd {

// One file of the page that chartd serves to browsers, built into the program: the HTML at "/",
// its styles, scripts and icon at "/page/NAME".
struct PageAsset {
    std::string_view path;         // "/" or "/page/NAME"
    std::string_view contentType;  // with its charset where it is text
    std::string_view body;         // the file's bytes as they are in the source tree
    std::string_view etag;         // a strong entity tag from the bytes' SHA-256, quotes included
};

// Every file of the page, "/" first.
std::span<const PageAsset> pageAssets();

// The file served at `path` (the path alone, without a query), or nullptr.
const PageAsset* findPageAsset(std::string_view path);

}  // namespace chartd
