// SPDX-License-Identifier: LGPL-2.1-or-later
// The buffer of a reentrant lookup, with a lookup of the test's own: how it
// grows while the entry does not fit, and what each outcome returns.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "shared/growing_lookup.h"

namespace {

using kestroval::largest_entry_size;

// An entry of `needed` bytes (0: never fits), found or not, or a failure
// of its own once it fits; every size it is offered is kept.
struct fake_lookup {
    explicit fake_lookup(std::size_t needed_, bool exists_ = true, int error_ = 0)
        : needed(needed_), exists(exists_), error(error_)
    {
    }

    std::size_t needed;
    bool exists;
    int error;
    std::vector<std::size_t> sizes;

    int operator()(char *buffer, std::size_t size, bool &found)
    {
        sizes.push_back(size);
        if (needed == 0 || size < needed)
            return ERANGE;
        if (error != 0)
            return error;
        found = exists;
        std::memset(buffer, 'e', needed);
        return 0;
    }
};

// The sizes offered from first, doubling, to the first one that holds needed.
std::vector<std::size_t> doubling(std::size_t first, std::size_t needed)
{
    std::vector<std::size_t> sizes{first};
    while (sizes.back() < needed)
        sizes.push_back(sizes.back() * 2);
    return sizes;
}

struct lookup_case {
    const char *what;
    std::size_t needed; // in multiples of the first size, plus one byte when odd is set
    bool odd;
    bool exists;
    int error;
    int result;
};

const lookup_case cases[] = {
    {"an entry that fits at once", 1, false, true, 0, 1},
    {"an entry one byte over the first size", 1, true, true, 0, 1},
    {"an entry of many times the first size", 100, false, true, 0, 1},
    {"no entry", 1, false, false, 0, 0},
    {"no entry, after growing", 3, false, false, 0, 0},
    {"the lookup's own error", 1, false, true, EIO, -EIO},
    {"the lookup's own error, after growing", 5, true, true, EACCES, -EACCES},
};

TEST(GrowingLookup, DoublesWhileTheEntryDoesNotFit)
{
    std::size_t first = 0;
    {
        kestroval::malloc_ptr<char> buffer;
        fake_lookup probe{1};
        ASSERT_EQ(kestroval::growing_lookup(_SC_GETPW_R_SIZE_MAX, buffer, std::ref(probe)), 1);
        first = probe.sizes.at(0);
    }
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t needed = c.needed * first + (c.odd ? 1 : 0);
        kestroval::malloc_ptr<char> buffer;
        fake_lookup lookup{needed, c.exists, c.error};
        EXPECT_EQ(kestroval::growing_lookup(_SC_GETPW_R_SIZE_MAX, buffer, std::ref(lookup)), c.result);
        EXPECT_EQ(lookup.sizes, doubling(first, needed));
        // The caller gets the buffer the lookup wrote into.
        ASSERT_TRUE(buffer);
        if (c.result == 1) {
            EXPECT_EQ(buffer.get()[needed - 1], 'e');
        }
    }
}

// The first size is what the C library suggests, or 1024 without a
// suggestion.
TEST(GrowingLookup, StartsAtTheSuggestedSize)
{
    for (int name : {int{_SC_GETPW_R_SIZE_MAX}, int{_SC_GETGR_R_SIZE_MAX}, -1}) {
        long suggested = ::sysconf(name);
        kestroval::malloc_ptr<char> buffer;
        fake_lookup lookup{1};
        kestroval::growing_lookup(name, buffer, std::ref(lookup));
        EXPECT_EQ(lookup.sizes.at(0), suggested > 0 ? static_cast<std::size_t>(suggested) : 1024u) << name;
    }
}

// An entry that never fits ends at the bound, with -ERANGE.
TEST(GrowingLookup, GivesUpAtTheLargestEntrySize)
{
    kestroval::malloc_ptr<char> buffer;
    fake_lookup lookup{0};
    EXPECT_EQ(kestroval::growing_lookup(-1, buffer, std::ref(lookup)), -ERANGE);
    EXPECT_EQ(lookup.sizes, doubling(1024, largest_entry_size));
}

} // namespace
