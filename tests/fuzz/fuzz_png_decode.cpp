// Decodes arbitrary bytes as a PNG picture: either a picture whose pixel buffer matches its
// size, or the decoder's error; never a crash, a hang or an unbounded allocation.
#include "Exception.h"
#include "TMemoryStream.h"
#include "TPngImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream;
    stream.Write(data, size);
    stream.SetPosition(0);
    TPngImage image;
    try {
        image.LoadFromStream(stream);
        const auto pixels = static_cast<std::uint64_t>(image.Width()) * image.Height();
        if (pixels == 0 || pixels > TPngImage::kMaxPixels || image.Pixels().size() != pixels * 4)
            std::abort();
    } catch (const EPNGError&) {
        if (!image.Empty())
            std::abort();
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
