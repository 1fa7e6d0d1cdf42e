// Built with AVX2 enabled where the compiler targets x86: four masks scored side by side, one in
// each 64-bit lane of a 256-bit vector. Any function here may use AVX2 instructions, so the check
// for the processor lies outside (scoreMaskedLinesSideBySide).
#include "chartd/qr/QrMaskedLines.h"

#if defined(__AVX2__)

#include "chartd/qr/QrPenaltyLines.h"

#include <immintrin.h>

namespace chartd {
namespace {

using Lanes4 = std::uint64_t __attribute__((vector_size(32)));

template <>
struct LaneTraits<Lanes4> {
    static constexpr int kLanes = 4;
    static Lanes4 load(const std::uint64_t* at)
    {
        return Lanes4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    }
    static Lanes4 broadcast(std::uint64_t value) { return Lanes4{value, value, value, value}; }
    static bool any(Lanes4 value)
    {
        const __m256i v = __m256i(value);
        return _mm256_testz_si256(v, v) == 0;
    }
    static std::uint64_t lane(Lanes4 value, int l) { return value[l]; }
    static void setLane(Lanes4& value, int l, std::uint64_t to) { value[l] = to; }
    // Per lane: bits counted by nibble with a table lookup, then the bytes summed per lane.
    static Lanes4 count(Lanes4 value)
    {
        const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                               0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i v = __m256i(value);
        const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
        const __m256i high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        return Lanes4(_mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256()));
    }
};

}  // namespace

bool scoreMaskedLinesAvx2(const QrMaskedLines& lines, int* scores)
{
    scoreAllMasks<Lanes4>(lines, scores);
    return true;
}

}  // namespace chartd

#else

namespace chartd {

bool scoreMaskedLinesAvx2(const QrMaskedLines&, int*)
{
    return false;
}

}  // namespace chartd

#endif
