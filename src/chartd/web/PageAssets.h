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
    // The same bytes compressed with gzip (deflate at level 9, no name, no time: the same bytes
    // from every build of the same file and zlib), and their own entity tag; both empty when
    // gzip would not make the file smaller.
    std::string_view gzipBody;
    std::string_view gzipEtag;
};

// Every file of the page, "/" first. The compressed forms are made on the first call (a few
// milliseconds); thread-safe.
std::span<const PageAsset> pageAssets();

// The file served at `path` (the path alone, without a query), or nullptr.
const PageAsset* findPageAsset(std::string_view path);

// The files as the build embeds them (EmbedPage.cmake), without their compressed forms.
struct EmbeddedPageFile {
    std::string_view path;
    std::string_view contentType;
    std::string_view body;
    std::string_view etag;
};
std::span<const EmbeddedPageFile> embeddedPageFiles();

}  // namespace chartd
