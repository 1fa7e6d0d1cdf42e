#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A growable block of bytes with one read/write position, as the downloads fill it and the
// PNG decoder reads it. Writing past the end grows the block; reading past it returns less.
class TMemoryStream {
public:
    TMemoryStream() = default;

    // Number of bytes held.
    std::size_t Size() const noexcept { return m_bytes.size(); }

    // Current position, 0..Size(). SetPosition clamps nothing: a position past the end is
    // allowed and the next Write fills the gap with zero bytes.
    std::size_t Position() const noexcept { return m_position; }
    void SetPosition(std::size_t position) noexcept { m_position = position; }

    // Copies count bytes at the position, growing the block as needed, and advances the
    // position. Throws EOutOfMemory when the block cannot grow.
    void Write(const void* data, std::size_t count);

    // Copies up to count bytes from the position into buffer and advances the position.
    // Returns the number of bytes copied: 0 at or past the end.
    std::size_t Read(void* buffer, std::size_t count) noexcept;

    // Empties the block and rewinds.
    void Clear() noexcept;

    // The bytes held.
    std::span<const std::uint8_t> Bytes() const noexcept { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};
