// SPDX-License-Identifier: LGPL-2.1-or-later
// The store on disk, and the format of its files. One generation of the
// whole state is encoded and checked by pure functions over memory (the
// store and its fuzz target call the same ones).
//
// The store directory (--store, /var/lib/kestroval by default) holds:
//
//   state.0, state.1     two slots, each one whole generation. The good one
//                        with the higher generation number is the current
//                        state; the other is the previous good one.
//   state.N.tmp          a commit in progress into slot N; never read, and
//                        removed at the next start (it was not committed).
//   state.N.damaged-T    a slot found damaged at a start (T: the time, in
//                        seconds since 1970, with ".K" added when taken),
//                        kept for inspection and never overwritten or read.
//
// A commit writes the slot that is not current, with the next generation
// number: state.N.tmp is created (mode 0600), written whole, fsynced, renamed
// to state.N, and the directory is fsynced. The current slot is never
// touched, so a crash or a power cut at any step leaves it whole, and a
// start finds either it or the new one. When the directory's fsync fails,
// the new slot is removed again, so the failed request cannot come back.
//
// A start reads both slots and takes the good one with the higher number;
// a damaged slot is then set aside (renamed, never deleted) and logged at
// warning priority. When files are there but no slot is good, nothing at
// all is renamed or removed and the start fails.
//
// Layout of a slot (every integer unsigned, little-endian, no padding):
//
//   offset  size  field
//   0       8     magic: the bytes "KSTVSTOR"
//   8       4     format version: 1
//   12      8     generation: 1 for the first commit, one more for each
//                 commit after it; never 0xffffffffffffffff
//   20      4     record count N
//   24      ...   N records, each:
//                   4  name length L (1 to 62)
//                   4  value length V
//                   L  name bytes
//                   V  value bytes
//   end-4   4     CRC-32 (IEEE 802.3, as zlib computes it) of every byte
//                 before it
//
// A slot is good only when all of these hold: it is a regular file (not a
// directory, FIFO, symbolic link...) that can be read; its size is exactly
// what the header and records describe, plus the checksum; the magic and
// version match; the checksum matches; every name passes the library's name
// rule (1 to 62 bytes, no "/", not beginning with "."); no name or value
// holds a zero byte; the generation is not the largest number; the names
// are in strictly increasing bytewise order (so each is there once). The
// encoding of a state is thus unique: decoding a good file and encoding the
// result gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "param_set.h"

namespace kestrovald {

inline constexpr std::uint32_t store_format_version = 1;
// No commit writes this generation, so a slot that holds it was not
// written by the service: it is damaged.
inline constexpr std::uint64_t largest_generation = UINT64_MAX;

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
