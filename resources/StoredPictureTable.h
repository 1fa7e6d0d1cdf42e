#pragma once

#include <cstddef>
#include <cstdint>

// One picture stored with the program: its resource path, size in pixels and its pixels, row
// after row, as premultiplied ARGB32 words.
struct StoredPictureEntry {
    const char16_t* name;
    int width;
    int height;
    const std::uint32_t* pixels;
};

// Written at build time by glyphon_store_pictures.
extern const StoredPictureEntry kStoredPictures[];
extern const std::size_t kStoredPictureCount;
