#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMemoryStream;

// A decoded PNG picture held as 8-bit RGBA (straight alpha), rows top to bottom, no padding.
class TPngImage {
public:
    // Largest picture the decoder accepts, in pixels; larger ones are refused before any
    // pixel memory is allocated.
    static constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

    // The message for data that does not begin with the 8-byte PNG signature.
    static constexpr const char* kInvalidHeaderMessage =
        "Not a PNG image: the data does not start with the PNG signature";

    TPngImage() = default;

    // Decodes the PNG picture that starts at the stream's position, reading to its end.
    // Throws EPNGError: one invalid-header message when the data does not begin with the
    // 8-byte PNG signature (shorter data included), libpng's own words for any other fault
    // (a bad CRC, a truncated body, a damaged image data stream), or a size message for a
    // picture over kMaxPixels. Throws EOutOfMemory when pixel memory cannot be had.
    // On failure the picture is left empty.
    void LoadFromStream(TMemoryStream& stream);

    // Encodes the picture as a PNG file under exactly that path (no extension is added),
    // replacing any file there. The data is written to a new file beside the target and
    // renamed over it only when complete, so a failed write leaves the earlier file and no
    // partial one. A new file gets the permissions of any newly created file (0666 less the
    // umask); a replaced one keeps its own.
    // Throws EFCreateError 'Cannot create file "<absolute path>". <system description>' when
    // the file cannot be created, including when the file there is read-only (no write
    // permission for anyone, which holds for every user); EWriteError when writing fails
    // after creation; EPNGError for an empty picture.
    void SaveToFile(const std::string& path) const;

    // Encodes the picture as PNG bytes written at the stream's position. Throws EPNGError for
    // an empty picture, EOutOfMemory when memory runs out.
    void SaveToStream(TMemoryStream& stream) const;

    bool Empty() const noexcept { return m_width == 0 || m_height == 0; }
    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }

    // Width() * Height() * 4 bytes, RGBA.
    const std::vector<std::uint8_t>& Pixels() const noexcept { return m_pixels; }

    // Replaces the picture with width x height RGBA pixels. Throws std::invalid_argument when
    // a dimension is negative or rgba does not hold exactly width*height*4 bytes.
    void Assign(int width, int height, std::vector<std::uint8_t> rgba);

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
};
