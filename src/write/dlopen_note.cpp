// SPDX-License-Identifier: LGPL-2.1-or-later
// What the library may load with dlopen, said in the object itself, so that
// packaging tools and people can read it (readelf --notes): an ELF note in
// ".note.dlopen" of owner "FDO", whose payload is a zero-terminated JSON
// array. Constant data, in the object as linked: nothing runs at load time.
#include <cstddef>
#include <cstdint>

namespace kestroval {
namespace {

constexpr std::uint32_t dlopen_note_type = 0x407c0c0a;

constexpr char dlopen_json[] =
    R"([{"feature":"parameter-writing",)"
    R"("description":"Writing parameters through the parameter service on the system bus",)"
    R"("priority":"required","soname":["libsystemd.so.0"]}])";

// Note fields are 4-byte aligned: the payload is padded to a multiple of 4.
constexpr std::size_t padded(std::size_t size)
{
    return (size + 3) / 4 * 4;
}

struct __attribute__((packed, aligned(4))) dlopen_note {
    std::uint32_t owner_size;
    std::uint32_t payload_size;
    std::uint32_t type;
    char owner[4];
    char payload[padded(sizeof dlopen_json)];
};
static_assert(sizeof(dlopen_note) == 16 + padded(sizeof dlopen_json));

constexpr dlopen_note make_note()
{
    dlopen_note note{sizeof "FDO", sizeof dlopen_json, dlopen_note_type, {'F', 'D', 'O', '\0'}, {}};
    for (std::size_t i = 0; i < sizeof dlopen_json; i++)
        note.payload[i] = dlopen_json[i];
    return note;
}

// Aligned as the variable too: the compiler would otherwise align a large
// object further, and readers take a note section aligned to more than 4 (or
// 8) bytes as corrupt.
[[gnu::used, gnu::section(".note.dlopen"), gnu::aligned(4)]] constexpr dlopen_note libsystemd_note = make_note();

} // namespace
} // namespace kestroval
