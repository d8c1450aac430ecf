// SPDX-License-Identifier: LGPL-2.1-or-later
// The store file's encoding: its exact bytes, and every check of a file
// whose checksum holds but whose content does not.
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crc32.h"
#include "store_dir.h"
#include "store_format.h"

namespace {

using kestrovald::param_set;
using store_test::encoded;
using store_test::make_set;
using store_test::state_map;
using store_test::to_map;
using store_test::with_checksum;

// Gives the low bytes of v, least significant first: le(258, 4) is 02 01 00 00. The shift binds
// tighter than the mask, so each turn takes one byte. Bytes must stay at 8 or below, since a shift
// by 64 is undefined.
std::string le(std::uint64_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}

// Lays a file out by hand instead of through the encoder, so that it can hold what a param_set
// might not: names out of order or repeated, a wrong count, bytes left over. As it stands, without
// records, it is version 1 and generation 7.
struct raw_file {
    std::uint32_t version = 1;
    std::uint64_t generation = 7;
    std::vector<std::pair<std::string, std::string>> records;
    long count = -1; // -1: the number of records
    std::string trailing;

    // The checksum is added last, over the trailing bytes too, so a changed field still yields a
    // file whose checksum holds, and decoding gets as far as the check meant for that field.
    std::string bytes() const
    {
        // The header takes 8 + 4 + 8 + 4 = 24 bytes; the magic goes in without its terminating
        // zero.
        std::string body = "KSTVSTOR" + le(version, 4) + le(generation, 8) +
                           le(count < 0 ? records.size() : static_cast<std::uint64_t>(count), 4);
        // Both lengths come before the name and the value, so a record takes 8 bytes more than its
        // text: {"a", "1"} takes 10.
        for (const auto &[name, value] : records)
            body += le(name.size(), 4) + le(value.size(), 4) + name + value;
        return with_checksum(body + trailing);
    }
};

int decode(const std::string &bytes, param_set &state, std::uint64_t *generation,
           const char **reason)
{
    return kestrovald::store_decode(reinterpret_cast<const unsigned char *>(bytes.data()),
                                    bytes.size(), state, generation, reason);
}

TEST(StoreFormatTest, ChecksumIsTheCommonCrc32)
{
    const std::string check = "123456789";
    EXPECT_EQ(kestrovald::crc32(reinterpret_cast<const unsigned char *>(check.data()), check.size()),
              0xCBF43926u);
}

// The layout the manual describes, byte for byte.
TEST(StoreFormatTest, EncodesTheDocumentedLayout)
{
    // The length is given because the literal holds zero bytes, at the first of which the string
    // would otherwise end: 24 for the header, 13 for each record, 4 for the checksum. "empty" is a
    // literal of its own because its e would be read as one more hex digit of the escape before
    // it.
    const std::string expected("KSTVSTOR"
                               "\x01\x00\x00\x00"
                               "\x01\x00\x00\x00\x00\x00\x00\x00"
                               "\x02\x00\x00\x00"
                               "\x04\x00\x00\x00\x01\x00\x00\x00HWIDx"
                               "\x05\x00\x00\x00\x00\x00\x00\x00"
                               "empty"
                               "\xbf\xd6\x22\x6d",
                               54);
    // The records are given in the other order: the file has HWID first, as 'H' sorts before 'e'
    // by byte value.
    EXPECT_EQ(encoded({{"empty", ""}, {"HWID", "x"}}, 1), expected);
}

TEST(StoreFormatTest, DecodesWhatItEncodes)
{
    // The edges: no records, a name that begins another, a value too long for a 16-bit length, a
    // name one byte short of the 63 refused below, and bytes that are not printable.
    const state_map states[] = {
        {},
        {{"HWID", "A1:B2"}, {"VURNNSKEY", "k"}, {"VURNNSKEY-keystore", "k2"}},
        {{"a", std::string(70000, 'x')}, {std::string(62, 'n'), "\n\t\x7f\xff"}},
    };
    for (const state_map &m : states) {
        // This generation needs more than 32 bits, so a decoder that dropped the upper half would
        // be caught.
        std::string bytes = encoded(m, 123456789012345ull);
        param_set state;
        std::uint64_t generation = 0;
        const char *reason = "";
        ASSERT_EQ(decode(bytes, state, &generation, &reason), 0) << reason;
        EXPECT_EQ(to_map(state), m);
        EXPECT_EQ(generation, 123456789012345ull);
    }
}

struct bad_row {
    const char *what;
    std::string bytes;
    const char *reason;
};

TEST(StoreFormatTest, RefusesEveryMalformedFile)
{
    raw_file good;
    good.records = {{"a", "1"}, {"b", "2"}};
    // Works on a copy, so each row differs from the good file by its own change alone. With count
    // at 1, for example, the 10 bytes of the second record are left over.
    auto changed = [&good](auto change) {
        raw_file f = good;
        change(f);
        return f.bytes();
    };
    // Changed after the checksum was made, which therefore no longer fits either: the reason
    // expected shows that the magic is checked first.
    std::string bad_magic = good.bytes();
    bad_magic[0] = 'X';
    std::string bad_checksum = good.bytes();
    bad_checksum.back() ^= 1;
    // clang-format off
    const bad_row rows[] = {
        {"empty", "", "empty file"},
        {"shorter than a header", std::string("KSTVSTOR\x01\x00\x00", 11), "too short"},
        {"another magic", bad_magic, "not a store file"},
        {"version 0", changed([](raw_file &f) { f.version = 0; }), "unknown format version"},
        {"version 2", changed([](raw_file &f) { f.version = 2; }), "unknown format version"},
        {"checksum off", bad_checksum, "checksum mismatch"},
        {"more records counted than held", changed([](raw_file &f) { f.count = 3; }),
         "records overrun the file"},
        {"fewer records counted than held", changed([](raw_file &f) { f.count = 1; }),
         "bytes after the last record"},
        {"bytes after the records", changed([](raw_file &f) { f.trailing = "x"; }),
         "bytes after the last record"},
        {"a record longer than the file",
         with_checksum("KSTVSTOR" + le(1, 4) + le(1, 8) + le(1, 4) + le(1, 4) + le(0xFFFFFFFF, 4) + "a"),
         "records overrun the file"},
        {"names out of order", changed([](raw_file &f) { f.records = {{"b", "1"}, {"a", "2"}}; }),
         "names out of order"},
        {"a name twice", changed([](raw_file &f) { f.records = {{"a", "1"}, {"a", "2"}}; }),
         "names out of order"},
        {"a zero byte in a name",
         changed([](raw_file &f) { f.records = {{std::string("a\0b", 3), "1"}}; }),
         "zero byte in a record"},
        {"a zero byte in a value",
         changed([](raw_file &f) { f.records = {{"a", std::string("1\0", 2)}}; }),
         "zero byte in a record"},
        {"an empty name", changed([](raw_file &f) { f.records = {{"", "1"}}; }),
         "invalid parameter name"},
        {"a name with a slash", changed([](raw_file &f) { f.records = {{"../x", "1"}}; }),
         "invalid parameter name"},
        {"a hidden name", changed([](raw_file &f) { f.records = {{".x", "1"}}; }),
         "invalid parameter name"},
        {"a name of 63 bytes",
         changed([](raw_file &f) { f.records = {{std::string(63, 'n'), "1"}}; }),
         "invalid parameter name"},
        // No commit writes it: the next would wrap to 0.
        {"the largest generation", changed([](raw_file &f) { f.generation = UINT64_MAX; }),
         "generation at its largest number, which no commit writes"},
    };
    // clang-format on
    for (const bad_row &row : rows) {
        // Values no row holds, so that a refused file is seen to leave both the state and the
        // generation untouched.
        param_set state = make_set({{"kept", "as it was"}});
        std::uint64_t generation = 99;
        const char *reason = "";
        EXPECT_EQ(decode(row.bytes, state, &generation, &reason), -EBADMSG) << row.what;
        EXPECT_STREQ(reason, row.reason) << row.what;
        EXPECT_EQ(to_map(state), (state_map{{"kept", "as it was"}})) << row.what;
        EXPECT_EQ(generation, 99u) << row.what;
    }
    // The good one the rows were made from does decode.
    param_set state;
    // Without this, a fault in the good file itself could be what had the rows refused.
    std::uint64_t generation = 0;
    const char *reason = "";
    EXPECT_EQ(decode(good.bytes(), state, &generation, &reason), 0) << reason;
    EXPECT_EQ(generation, 7u);
}

} // namespace
