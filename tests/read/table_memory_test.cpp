// SPDX-License-Identifier: LGPL-2.1-or-later
// What the cache holds goes with kestroval_free, to the byte, and no number
// of calls makes it grow without bound.
#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/observe.h"

namespace {

// These tests compare the heap in use before and after calls that fill the cache, and expect
// kestroval_free to bring back the starting figure exactly. The fixture writes enough files that a
// full listing leaves some out, so names outside the table are covered too. Each test warms up the
// C library before its first measurement, or that library's own allocations would look like a
// leak.
class TableMemory : public SandboxTest {
protected:
    void populate() override
    {
        REQUIRE_EXACT_HEAP_FIGURES();
        // Lengths run from 0 bytes for F0 to 690 for F69, so the cache holds an empty value as
        // well as many different sizes.
        for (int i = 0; i < 70; i++)
            sandbox::write_param("F" + std::to_string(i), std::string(i * 10, 'v'));
        sandbox::write_param("HWID", "7d4.1");
        sandbox::write_param("HWID-fixed", "1.2");
        sandbox::write_param("VURNNSKEY", "key");
    }
};

// The C library keeps caches of its own on first use (the user database,
// directory buffers); they are not the library's bytes.
void warm_up_the_c_library()
{
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[1024];
    ::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found);
    DIR *dir = ::opendir(sandbox::param_dir);
    // Reads to the end, so that the stream has done all its work before anything is measured.
    while (::readdir(dir) != nullptr) {
    }
    ::closedir(dir);
}

// The first name the listing left out of the full table.
std::string left_out_name()
{
    auto listed = sandbox::table_records(kestroval_get_all());
    for (int i = 0; i < 70; i++) {
        std::string name = "F" + std::to_string(i);
        bool in_table = false;
        for (auto &record : listed)
            in_table |= record.first == name;
        if (!in_table)
            return name;
    }
    // An empty string means that every F name was listed. The caller must check for it, as its
    // test would then have no name to work with.
    return {};
}

TEST_F(TableMemory, ManyGetsBeyondAFullTableDoNotGrowTheHeap)
{
    sandbox::isolated([] {
        warm_up_the_c_library();
        std::string name = left_out_name();
        ASSERT_FALSE(name.empty());
        // Created after the listing, so the opens made while looking for the name are not counted.
        sandbox::open_counter opens(name.c_str());
        const char *value = kestroval_get(name.c_str());
        ASSERT_NE(value, nullptr);
        // Measured after the first get, which may allocate to keep the value. The 5000 that follow
        // must add nothing.
        std::size_t held = sandbox::heap_in_use();
        int other = 0;
        for (int i = 0; i < 5000; i++)
            other += kestroval_get(name.c_str()) != value;
        EXPECT_EQ(other, 0);
        EXPECT_EQ(sandbox::heap_in_use(), held);
        EXPECT_EQ(opens.named(), 1);
    });
}

TEST_F(TableMemory, FreeAfterAnyMixOfCallsLeavesNoByteBehind)
{
    sandbox::isolated([] {
        warm_up_the_c_library();
        // Taken before the starting figure, because the vector's own storage is on the heap and
        // lives through all rounds.
        std::vector<int> fds = sandbox::open_fds();
        std::size_t start = sandbox::heap_in_use();
        for (int round = 0; round < 3; round++) {
            kestroval_get("F1");
            kestroval_get("HWID");
            kestroval_get("VURNNSKEY");
            kestroval_get("absent");
            kestroval_get(".invalid");
            kestroval_get_all();
            for (int i = 0; i < 70; i++)
                kestroval_get(("F" + std::to_string(i)).c_str());
            kestroval_get(nullptr);
            // The switch goes 0, 1, 0 and outlives kestroval_free. Round 2 therefore begins with
            // the override ignored and ends with it honoured, the reverse of round 1.
            kestroval_ignore_overrides(round % 2);
            kestroval_get("HWID");
            kestroval_free();
            EXPECT_EQ(sandbox::heap_in_use(), start) << "round " << round;
        }
        EXPECT_EQ(sandbox::open_fds(), fds);
    });
}

TEST_F(TableMemory, FreeAfterACompleteTableLeavesNoByteBehind)
{
    // Leaves F0 to F9 and the three named files, few enough for a complete table.
    for (int i = 10; i < 70; i++)
        ::unlink(sandbox::param_path("F" + std::to_string(i)).c_str());
    sandbox::isolated([] {
        warm_up_the_c_library();
        std::size_t start = sandbox::heap_in_use();
        ASSERT_NE(kestroval_get_all(), nullptr);
        EXPECT_STREQ(kestroval_get("HWID"), "1.2");
        EXPECT_EQ(kestroval_get("F20"), nullptr);
        // Makes sure that something was cached, since otherwise the equality after kestroval_free
        // would say nothing.
        EXPECT_GT(sandbox::heap_in_use(), start);
        kestroval_free();
        EXPECT_EQ(sandbox::heap_in_use(), start);
    });
}

} // namespace
