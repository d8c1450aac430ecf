// The format of a store file: one generation of the whole state, encoded and
// checked by pure functions over memory (the store and its fuzz target call
// the same ones).
//
// Layout (every integer unsigned, little-endian, no padding):
//
//   offset  size  field
//   0       8     magic: the bytes "KSTVSTOR"
//   8       4     format version: 1
//   12      8     generation: 1 for the first commit, one more for each
//                 commit after it
//   20      4     record count N
//   24      ...   N records, each:
//                   4  name length L (1 to 62)
//                   4  value length V
//                   L  name bytes
//                   V  value bytes
//   end-4   4     CRC-32 (IEEE 802.3, as zlib computes it) of every byte
//                 before it
//
// A file is good only when all of these hold: it is a regular file; its
// size is exactly what the header and records describe, plus the checksum;
// the magic and version match; the checksum matches; every name passes the
// library's name rule (1 to 62 bytes, no "/", not beginning with "."); no
// name or value holds a zero byte; the names are in strictly increasing
// bytewise order (so each is there once). The encoding of a state is thus
// unique: decoding a good file and encoding the result gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "param_set.h"

namespace kestrovald {

inline constexpr std::uint32_t store_format_version = 1;

// Encodes state as generation into out. 0, or -ENOMEM (out unchanged), or
// -EOVERFLOW when the state is too large for the format or for memory.
int store_encode(const param_set &state, std::uint64_t generation, byte_buffer &out) noexcept;

// Decodes a whole file. 0 with state and *generation set; -EBADMSG when the
// bytes are not a good file, with *reason saying why in a few words (never
// quoting the content); -ENOMEM. state and *generation are unchanged on
// failure.
int store_decode(const unsigned char *data, std::size_t size, param_set &state,
                 std::uint64_t *generation, const char **reason) noexcept;

} // namespace kestrovald
