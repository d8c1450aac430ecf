// SPDX-License-Identifier: LGPL-2.1-or-later
#include "crc32.h"

#include <array>

namespace kestrovald {
namespace {

// Computes the checksum a byte at a time through a 256-entry table built at compile time, each
// entry being the remainder of one byte value.
constexpr std::array<std::uint32_t, 256> make_table() noexcept
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // For i = 128, seven shifts give 1 and the eighth gives 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

} // namespace

std::uint32_t crc32(const unsigned char *data, std::size_t size) noexcept
{
    // With size 0 the loop is skipped and the result is 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace kestrovald
