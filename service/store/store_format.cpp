// SPDX-License-Identifier: LGPL-2.1-or-later
#include "store_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "crc32.h"
#include "shared/param_name.h"

namespace kestrovald {
namespace {

// Turns a whole parameter state into one flat buffer and back, touching memory only. store_encode
// measures the state, fills a single allocation and ends it with a checksum over everything
// before; store_decode checks size, magic, version and checksum in that order, then walks the
// records into a scratch set that replaces the caller's only at the end. The remaining functions
// look just at the first bytes, to classify a slot that did not decode. Nothing is shared between
// calls.
constexpr unsigned char magic[store_magic_size] = {'K', 'S', 'T', 'V', 'S', 'T', 'O', 'R'};
constexpr std::size_t header_size = 24;
constexpr std::size_t record_header_size = 8;
constexpr std::size_t checksum_size = 4;

// Shifting puts the low byte first whatever the host's byte order, and at needs no alignment:
// 0x01020304 is stored as 04 03 02 01.
void put32(unsigned char *at, std::uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(unsigned char *at, std::uint64_t v) noexcept
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get32(const unsigned char *at) noexcept
{
    std::uint32_t v = 0;
    // Starts at the highest byte, so each shift moves the earlier ones up to their place.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | at[i];
    return v;
}

std::uint64_t get64(const unsigned char *at) noexcept
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | at[i];
    return v;
}

bool holds_zero(std::string_view bytes) noexcept
{
    return std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
}

// Adds to *total without wrapping; false when it would.
bool add(std::size_t *total, std::size_t more) noexcept
{
    // Compares with the room left, as the sum itself could wrap and look small.
    if (more > SIZE_MAX - *total)
        return false;
    *total += more;
    return true;
}

} // namespace

int store_encode(const param_set &state, std::uint64_t generation, byte_buffer &out) noexcept
{
    // Starts at 28 bytes; one parameter with a 3-byte name and a 2-byte value makes it 28 + 8 + 3
    // + 2 = 41.
    std::size_t size = header_size + checksum_size;
    if (state.size() > UINT32_MAX)
        return -EOVERFLOW;
    for (const param &p : state) {
        if (p.name.size() > UINT32_MAX || p.value.size() > UINT32_MAX)
            return -EOVERFLOW;
        if (!add(&size, record_header_size) || !add(&size, p.name.size()) ||
            !add(&size, p.value.size()))
            return -EOVERFLOW;
    }
    kestroval::malloc_ptr<unsigned char> data(static_cast<unsigned char *>(std::malloc(size)));
    if (!data)
        return -ENOMEM;
    unsigned char *at = data.get();
    std::memcpy(at, magic, sizeof magic);
    put32(at + 8, store_format_version);
    // The generation is not checked here: a caller passing largest_generation gets a buffer that
    // store_decode refuses.
    put64(at + 12, generation);
    put32(at + 20, static_cast<std::uint32_t>(state.size()));
    at += header_size;
    // Records follow the set's iteration order, which must be strictly increasing by name or
    // store_decode rejects the result.
    for (const param &p : state) {
        put32(at, static_cast<std::uint32_t>(p.name.size()));
        put32(at + 4, static_cast<std::uint32_t>(p.value.size()));
        at += record_header_size;
        std::memcpy(at, p.name.c_str(), p.name.size());
        at += p.name.size();
        std::memcpy(at, p.value.c_str(), p.value.size());
        at += p.value.size();
    }
    put32(at, crc32(data.get(), size - checksum_size));
    out.data = std::move(data);
    out.size = size;
    return 0;
}

bool store_of_another_version(const unsigned char *data, std::size_t size) noexcept
{
    // Twelve bytes are enough, so a file cut short after its version is still recognised.
    return size >= sizeof magic + 4 && std::memcmp(data, magic, sizeof magic) == 0 &&
           get32(data + 8) != store_format_version;
}

bool store_header_generation(const unsigned char *data, std::size_t size, std::uint64_t *generation) noexcept
{
    if (size < header_size || std::memcmp(data, magic, sizeof magic) != 0 ||
        get32(data + 8) != store_format_version)
        return false;
    *generation = get64(data + 12);
    return true;
}

bool store_voided(const unsigned char *data, std::size_t size) noexcept
{
    static constexpr unsigned char no_magic[store_magic_size] = {};
    // The version must follow the zeroed magic, so a file of nothing but zero bytes does not count
    // as voided.
    return size >= sizeof magic + 4 && std::memcmp(data, no_magic, sizeof no_magic) == 0 &&
           get32(data + 8) == store_format_version;
}

int store_decode(const unsigned char *data, std::size_t size, param_set &state,
                 std::uint64_t *generation, const char **reason) noexcept
{
    auto bad = [reason](const char *why) {
        *reason = why;
        return -EBADMSG;
    };
    if (size == 0)
        return bad("empty file");
    // From here on the fixed header offsets and size - checksum_size are within the data.
    if (size < header_size + checksum_size)
        return bad("too short");
    if (std::memcmp(data, magic, sizeof magic) != 0)
        return bad("not a store file");
    if (get32(data + 8) != store_format_version)
        return bad("unknown format version");
    // The checksum first: the lengths are only trusted once it holds.
    if (get32(data + size - checksum_size) != crc32(data, size - checksum_size))
        return bad("checksum mismatch");
    if (get64(data + 12) == largest_generation)
        return bad("generation at its largest number, which no commit writes");

    param_set decoded;
    std::uint32_t count = get32(data + 20);
    const unsigned char *at = data + header_size;
    const unsigned char *end = data + size - checksum_size;
    std::string_view previous;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(end - at) < record_header_size)
            return bad("records overrun the file");
        std::size_t name_size = get32(at);
        std::size_t value_size = get32(at + 4);
        at += record_header_size;
        // Subtracting avoids a sum that could wrap where size_t is 32 bits, and the first test
        // keeps the subtraction from going below zero. With 10 bytes left and a 4-byte name, a
        // 7-byte value fails as 7 > 6.
        if (name_size > static_cast<std::size_t>(end - at) ||
            value_size > static_cast<std::size_t>(end - at) - name_size)
            return bad("records overrun the file");
        std::string_view name(reinterpret_cast<const char *>(at), name_size);
        std::string_view value(reinterpret_cast<const char *>(at + name_size), value_size);
        at += name_size + value_size;
        if (holds_zero(name) || holds_zero(value))
            return bad("zero byte in a record");
        // Strict order also refuses duplicates. previous points into data, so changes to decoded
        // cannot invalidate it.
        if (i > 0 && !(previous < name))
            return bad("names out of order");
        previous = name;
        // This error is passed on as it is, with *reason left unset.
        if (int r = decoded.set(name, value); r < 0)
            return r;
        // The name rule wants a terminated text: the stored copy is one.
        if (!kestroval::param_name_is_valid(decoded.find(name)->name.c_str()))
            return bad("invalid parameter name");
    }
    // Catches a count lower than the records present, even under a matching checksum.
    if (at != end)
        return bad("bytes after the last record");
    // Past the last check, so a failure at any earlier step leaves the caller's state as it was.
    state.swap(decoded);
    *generation = get64(data + 12);
    return 0;
}

} // namespace kestrovald
