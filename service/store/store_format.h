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
//   state.N.tmp          a commit in progress into slot N of an earlier
//                        release, which wrote a temporary file and renamed
//                        it; never read, and removed at the next start (it
//                        was not committed).
//   state.N.damaged-T    a slot found damaged at a start (T: the time, in
//                        seconds since 1970, with ".K" added when taken),
//                        kept for inspection and never overwritten or read.
//
// A commit writes the slot that is not current, with the next generation
// number, in place: the encoded bytes over what it held from its start,
// the file cut to their size when it held more (a slot's size is exactly
// its encoding, no padding), then one fdatasync. Only when the slot is not
// there yet is it made (mode 0600), and the directory fsynced after the
// fdatasync. The current slot is never touched, so a cut at any step leaves
// it whole; the spare then holds the previous generation, the new one, or a
// torn mixture of the two, whose checksum fails. When the write or the
// fdatasync fails, the spare is made unreadable (its magic overwritten with
// zero bytes and synced, or else the file removed and the directory
// synced), so the failed request cannot come back.
//
// A start reads both slots and takes the good one with the higher number.
// A damaged slot beside it is logged at warning priority, and set aside
// (renamed, never deleted) unless it is a regular file that is not of
// another format version, as a cut of a commit leaves the spare: that one
// stays and is written over by the next commit, so cuts leave no files
// behind. When files are there but no slot is good, nothing at all is
// renamed or removed and the start fails.
//
// Releases before the in-place commit wrote the same format: either reads
// the other's store.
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
// The magic's bytes, at the start of every slot.
inline constexpr std::size_t store_magic_size = 8;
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

// Whether data begins with the magic and another format version: a file of
// another release, which no cut of a commit of this one leaves.
bool store_of_another_version(const unsigned char *data, std::size_t size) noexcept;

// The generation a damaged slot's header names, when the header is there
// with the magic and this version: true with *generation set. Read without
// the checksum, it tells which commit may have left the slot, never a
// generation to serve.
bool store_header_generation(const unsigned char *data, std::size_t size, std::uint64_t *generation) noexcept;

// Whether data is a slot made unreadable after a failed commit: its magic
// zero bytes, this version after it.
bool store_voided(const unsigned char *data, std::size_t size) noexcept;

} // namespace kestrovald
