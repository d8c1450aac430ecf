// SPDX-License-Identifier: LGPL-2.1-or-later
// CRC-32 as zlib and IEEE 802.3 compute it (reflected polynomial 0xEDB88320,
// initial value and final xor 0xFFFFFFFF): the store's checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrovald {

std::uint32_t crc32(const unsigned char *data, std::size_t size) noexcept;

} // namespace kestrovald
