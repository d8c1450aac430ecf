// SPDX-License-Identifier: LGPL-2.1-or-later
// The "HWID" override and its switch, for the uncached reads.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"

namespace {

// The number packs the text "7d4.1" as hexadecimal, with the part before the dot shifted up by
// eight bits: 0x7d4 and 0x1 give 0x7d401. The override "1.2" gives 0x102 in the same way. The
// fixture writes both files, and the tests then read them as text through single() and as a number
// through kestroval_get_hwid, which must agree on the file that answers. Tests that need another
// state change or remove the files before they enter the sandbox call.
constexpr std::uint32_t plain = (0x7d4u << 8) | 0x1;
constexpr std::uint32_t fixed = 0x102;

class Override : public SandboxTest {
protected:
    void populate() override
    {
        sandbox::write_param("HWID", "7d4.1");
        sandbox::write_param("HWID-fixed", "1.2");
    }
};

// Copies the value before freeing it, so callers have nothing to release. The error number is
// folded into the text, which lets one string comparison check both success and failure.
std::string single(const char *name)
{
    char *value = kestroval_get_single(name);
    std::string text = value != nullptr ? value : "(null, errno " + std::to_string(errno) + ")";
    std::free(value);
    return text;
}

TEST_F(Override, AnswersHwidWhileHonoured)
{
    sandbox::isolated([] {
        EXPECT_EQ(single("HWID"), "1.2");
        EXPECT_EQ(kestroval_get_hwid(), fixed);
        EXPECT_EQ(single("HWID-fixed"), "1.2");
    });
}

TEST_F(Override, SwitchTakesEffectFromTheNextRead)
{
    struct step {
        int ignore;
        std::uint32_t hwid;
        const char *text;
    };
    // Every nonzero value must count as "ignore", so the steps include 2 and INT_MIN, whose lowest
    // bit is clear, and negative numbers. The zeros in between show that the override comes back
    // each time.
    const step steps[] = {{1, plain, "7d4.1"}, {0, fixed, "1.2"},  {2, plain, "7d4.1"},
                          {0, fixed, "1.2"},   {-1, plain, "7d4.1"}, {INT_MIN, plain, "7d4.1"},
                          {0, fixed, "1.2"}};
    sandbox::isolated([&] {
        for (const step &s : steps) {
            SCOPED_TRACE("kestroval_ignore_overrides(" + std::to_string(s.ignore) + ")");
            kestroval_ignore_overrides(s.ignore);
            EXPECT_EQ(kestroval_get_hwid(), s.hwid);
            EXPECT_EQ(single("HWID"), s.text);
            // The override file itself is an ordinary name either way.
            EXPECT_EQ(single("HWID-fixed"), "1.2");
        }
    });
}

TEST_F(Override, AppliesToHwidAlone)
{
    sandbox::write_param("OTHER", "other");
    sandbox::write_param("OTHER-fixed", "other override");
    sandbox::isolated([] { EXPECT_EQ(single("OTHER"), "other"); });
}

TEST_F(Override, EveryFailureOfTheOverrideFallsBackToHwid)
{
    // A directory in its place cannot be read (EIO).
    ASSERT_EQ(::unlink(sandbox::param_path("HWID-fixed").c_str()), 0);
    // The regular file had to go first, since mkdir fails on a name that is taken.
    ASSERT_EQ(::mkdir(sandbox::param_path("HWID-fixed").c_str(), 0755), 0);
    sandbox::isolated([] {
        EXPECT_EQ(single("HWID"), "7d4.1");
        EXPECT_EQ(kestroval_get_hwid(), plain);
    });
}

TEST_F(Override, UnreadableOverrideFallsBackToHwid)
{
    REQUIRE_USER_SWITCH();
    ASSERT_EQ(::chmod(sandbox::param_path("HWID-fixed").c_str(), 0600), 0);
    sandbox::as_user(sandbox::nobody, [] {
        EXPECT_EQ(single("HWID"), "7d4.1");
        EXPECT_EQ(kestroval_get_hwid(), plain);
        // Read by its own name, the override reports EACCES. So the fall-back above came from a
        // file that exists but is closed to this user, not from an absent one.
        EXPECT_EQ(single("HWID-fixed"), "(null, errno " + std::to_string(EACCES) + ")");
    });
}

TEST_F(Override, ErrorsComeFromTheHwidFile)
{
    ASSERT_EQ(::unlink(sandbox::param_path("HWID").c_str()), 0);
    ASSERT_EQ(::unlink(sandbox::param_path("HWID-fixed").c_str()), 0);
    sandbox::isolated([] {
        EXPECT_EQ(single("HWID"), "(null, errno " + std::to_string(ENOENT) + ")");
    });
    // An override without the plain file still answers.
    sandbox::write_param("HWID-fixed", "3.4");
    sandbox::isolated([] {
        EXPECT_EQ(single("HWID"), "3.4");
        // "3.4" packs to 0x3 << 8 | 0x4.
        EXPECT_EQ(kestroval_get_hwid(), 0x304u);
    });
}

// An empty file counts as a successful read, so "7d4.1" must not show through. The number is then
// 0, the same result a failed read gives.
TEST_F(Override, EmptyOverrideIsAValue)
{
    sandbox::write_param("HWID-fixed", "");
    sandbox::isolated([] {
        EXPECT_EQ(single("HWID"), "");
        EXPECT_EQ(kestroval_get_hwid(), 0u);
    });
}

} // namespace
