// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval_get and kestroval_free: values read once and cached, the "HWID"
// override cached beside the table.
#include <algorithm>
#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/observe.h"

namespace {

using Table = SandboxTest;

// Turns the result of kestroval_get into text that can be compared with either a value or
// failure(). The string is a copy, so it remains usable after kestroval_free, but tests that care
// about pointer identity have to call kestroval_get directly.
std::string got(const char *name)
{
    errno = 0;
    const char *value = kestroval_get(name);
    return value != nullptr ? value : "(null, errno " + std::to_string(errno) + ")";
}

// Must produce the same wording as got(), or no expected failure would ever match.
std::string failure(int error)
{
    return "(null, errno " + std::to_string(error) + ")";
}

TEST_F(Table, SecondGetReturnsTheSamePointerWithoutReadingAgain)
{
    sandbox::write_param("P", "v1");
    sandbox::isolated([] {
        sandbox::open_counter opens("P");
        const char *first = kestroval_get("P");
        ASSERT_NE(first, nullptr);
        // The file changes between the two gets, so a second read would show up as "v2".
        sandbox::write_param("P", "v2");
        const char *second = kestroval_get("P");
        EXPECT_EQ(second, first);
        EXPECT_STREQ(second, "v1");
        EXPECT_EQ(opens.named(), 1);
    });
}

TEST_F(Table, FailedReadsAreNotCached)
{
    sandbox::isolated([] {
        // Had this ENOENT been remembered, the get after the file appears would fail too.
        EXPECT_EQ(got("P"), failure(ENOENT));
        sandbox::write_param("P", "now here");
        EXPECT_EQ(got("P"), "now here");
        EXPECT_EQ(got(".P"), failure(EINVAL));
        EXPECT_EQ(got(""), failure(EINVAL));
    });
}

TEST_F(Table, HwidOverrideIsCachedApartFromTheTable)
{
    sandbox::write_param("HWID", "7d4.1");
    sandbox::write_param("HWID-fixed", "1.2");
    sandbox::write_param("P", "p");
    sandbox::isolated([] {
        const char *fixed = kestroval_get("HWID");
        ASSERT_STREQ(fixed, "1.2");
        ASSERT_STREQ(kestroval_get("P"), "p");

        // The table is partial, so this rebuilds it; the override stays.
        auto table = sandbox::table_records(kestroval_get_all());
        // Directory order is not defined, so the records are sorted before they are compared.
        std::sort(table.begin(), table.end());
        EXPECT_EQ(table, (decltype(table){{"HWID", "7d4.1"}, {"P", "p"}}))
            << "the listing holds the plain HWID and no override";
        sandbox::write_param("HWID-fixed", "changed");
        // Compares pointers, not text: neither the rebuilt table nor the rewritten file may
        // replace the cached override.
        EXPECT_EQ(kestroval_get("HWID"), fixed);
        EXPECT_STREQ(fixed, "1.2");

        // Ignoring the override answers from the table.
        kestroval_ignore_overrides(1);
        EXPECT_EQ(got("HWID"), "7d4.1");
        kestroval_ignore_overrides(0);
        // The same pointer again: ignoring the override set it aside without dropping it.
        EXPECT_EQ(kestroval_get("HWID"), fixed);
    });
}

TEST_F(Table, AbsentOverrideIsRememberedUntilFree)
{
    sandbox::write_param("HWID", "7d4.1");
    sandbox::isolated([] {
        sandbox::open_counter opens;
        const char *plain = kestroval_get("HWID");
        ASSERT_STREQ(plain, "7d4.1");
        EXPECT_EQ(kestroval_get("HWID"), plain);
        // The first get looks for the override, finds none and reads HWID. The second opens
        // nothing, so the absence itself must have been cached.
        EXPECT_EQ(opens.total(), 2) << "HWID-fixed once, HWID once";

        // Comes too late to be seen: the remembered absence holds until kestroval_free drops it.
        sandbox::write_param("HWID-fixed", "1.2");
        EXPECT_EQ(kestroval_get("HWID"), plain);
        kestroval_free();
        EXPECT_EQ(got("HWID"), "1.2");
    });
}

TEST_F(Table, OverrideThatCannotBeReadFailsAndIsTriedAgain)
{
    sandbox::write_param("HWID", "7d4.1");
    ASSERT_EQ(::mkdir(sandbox::param_path("HWID-fixed").c_str(), 0755), 0);
    sandbox::isolated([] {
        // Here the cached read differs from kestroval_get_single, which answers with the plain
        // HWID when the override cannot be read. Only an absent override lets kestroval_get go on
        // to HWID.
        EXPECT_EQ(got("HWID"), failure(EIO)) << "no fall-back to HWID";
        ASSERT_EQ(::rmdir(sandbox::param_path("HWID-fixed").c_str()), 0);
        sandbox::write_param("HWID-fixed", "1.2");
        EXPECT_EQ(got("HWID"), "1.2");
    });

    // Stands in the middle because the part above needs no second user.
    REQUIRE_USER_SWITCH();
    ::rmdir(sandbox::param_path("HWID-fixed").c_str());
    sandbox::write_param("HWID-fixed", "1.2", 0600);
    sandbox::as_user(sandbox::nobody, [] {
        EXPECT_EQ(got("HWID"), failure(EACCES));
        // Asked twice on purpose. If the first failure were stored as "no override", the second
        // call would answer "7d4.1".
        EXPECT_EQ(got("HWID"), failure(EACCES));
        kestroval_ignore_overrides(1);
        EXPECT_EQ(got("HWID"), "7d4.1");
    });
}

TEST_F(Table, FreeReadsAfreshAndKeepsTheSwitch)
{
    sandbox::write_param("P", "v1");
    sandbox::write_param("HWID", "7d4.1");
    sandbox::write_param("HWID-fixed", "1.2");
    sandbox::isolated([] {
        kestroval_ignore_overrides(1);
        EXPECT_EQ(got("P"), "v1");
        EXPECT_EQ(got("HWID"), "7d4.1");
        // Completes the table. From here on a name that is not in it is answered with ENOENT, even
        // if its file has appeared since.
        ASSERT_NE(kestroval_get_all(), nullptr);

        sandbox::write_param("P", "v2");
        sandbox::write_param("NEW", "new");
        EXPECT_EQ(got("NEW"), failure(ENOENT)) << "the table is complete";
        kestroval_free();
        EXPECT_EQ(got("P"), "v2");
        EXPECT_EQ(got("NEW"), "new");
        EXPECT_EQ(got("HWID"), "7d4.1") << "the switch survives kestroval_free";
        kestroval_ignore_overrides(0);
        // Shows that the override was there all along and that the switch alone kept it from
        // answering.
        EXPECT_EQ(got("HWID"), "1.2");
    });
}

// Frees twice before anything is cached and twice after a value is, with a get after each pair to
// show that the cache can be filled again.
TEST_F(Table, FreeWithNothingCachedIsHarmless)
{
    sandbox::write_param("P", "v");
    sandbox::isolated([] {
        kestroval_free();
        kestroval_free();
        EXPECT_EQ(got("P"), "v");
        kestroval_free();
        kestroval_free();
        EXPECT_EQ(got("P"), "v");
    });
}

TEST_F(Table, NullNameLoadsTheWholeTable)
{
    sandbox::write_param("P", "p");
    sandbox::isolated([] {
        sandbox::open_counter opens("P");
        // Null is the result on success as well, so the open count is what shows that the table
        // was loaded. kestroval_get_single treats a null name as invalid instead.
        EXPECT_EQ(kestroval_get(nullptr), nullptr);
        EXPECT_EQ(opens.named(), 1);
        EXPECT_EQ(got("P"), "p");
        // Still one: the get above was answered from the table.
        EXPECT_EQ(opens.named(), 1);
        // Loaded and complete: a file that appears later is not seen, and a
        // second load changes nothing.
        sandbox::write_param("Q", "q");
        EXPECT_EQ(kestroval_get(nullptr), nullptr);
        EXPECT_EQ(got("Q"), failure(ENOENT));
    });
    sandbox::remove_param_dir();
    sandbox::isolated([] {
        // As the return value is null either way, errno is what tells a failed load from a good
        // one. It is EIO here, although a single read in a missing directory gives ENOENT.
        errno = 0;
        EXPECT_EQ(kestroval_get(nullptr), nullptr);
        EXPECT_EQ(errno, EIO);
    });
}

} // namespace
