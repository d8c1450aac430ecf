// SPDX-License-Identifier: LGPL-2.1-or-later
// The store's reader fed any bytes as a store file: no crash and no
// undefined behaviour, and every file it accepts is exactly what the writer
// makes of the state and generation it read, byte for byte. Each input is
// read twice: as it is, and with its last four bytes made the checksum of
// the rest, so that the checks behind the checksum are reached too.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crc32.h"
#include "store_format.h"

namespace {

void read_back(const unsigned char *data, std::size_t size)
{
    kestrovald::param_set state;
    std::uint64_t generation = 0;
    const char *reason = nullptr;
    int r = kestrovald::store_decode(data, size, state, &generation, &reason);
    if (r == -EBADMSG) {
        if (reason == nullptr || *reason == '\0') {
            std::fprintf(stderr, "refused without a reason\n");
            std::abort();
        }
        return;
    }
    if (r != 0) {
        std::fprintf(stderr, "decode: error %d\n", r);
        std::abort();
    }
    kestrovald::byte_buffer again;
    if (kestrovald::store_encode(state, generation, again) != 0) {
        std::fprintf(stderr, "an accepted state cannot be written back\n");
        std::abort();
    }
    if (again.size != size || std::memcmp(again.data.get(), data, size) != 0) {
        std::fprintf(stderr, "an accepted file is not written back byte for byte\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    read_back(data, size);
    if (size >= 4) {
        std::string fixed(reinterpret_cast<const char *>(data), size);
        auto *bytes = reinterpret_cast<unsigned char *>(fixed.data());
        std::uint32_t sum = kestrovald::crc32(bytes, size - 4);
        for (int i = 0; i < 4; ++i)
            bytes[size - 4 + i] = static_cast<unsigned char>(sum >> (8 * i));
        read_back(bytes, size);
    }
    return 0;
}
