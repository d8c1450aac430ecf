// SPDX-License-Identifier: LGPL-2.1-or-later
// The name rule, seen through the shipped object: every name's file exists,
// so an invalid name that got through would be read.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/printing.h"

namespace {

// Each case makes a file under the name it tests, where the file system allows one, and then reads
// it with kestroval_get_single. A valid name must give back the text that was written, and an
// invalid one must give null with EINVAL. The last two tests go round the table of cases: one
// passes a null pointer, the other asks for near misses of a name that exists.
struct name_case {
    std::string name;
    bool valid;
};

void PrintTo(const name_case &c, std::ostream *os)
{
    // Names may hold control bytes or be empty, so they are not streamed as plain text.
    sandbox::print_bytes(c.name, os);
    *os << (c.valid ? " valid" : " invalid");
}

class NameRule : public SandboxTest, public ::testing::WithParamInterface<name_case> {};

TEST_P(NameRule, DecidesWhetherTheFileIsRead)
{
    const name_case &c = GetParam();
    // The file "a/b" can exist only inside a directory "a", so that directory comes first.
    if (c.name == "a/b") {
        ASSERT_EQ(::mkdir(sandbox::param_path("a").c_str(), 0755), 0);
    }
    // These three cannot be created as files: the empty name has no entry, and the dots are
    // directories.
    if (!c.name.empty() && c.name != "." && c.name != "..")
        sandbox::write_param(c.name, "value of " + c.name);

    sandbox::isolated([&] {
        // Cleared so that an EINVAL left by an earlier call cannot pass for this one.
        errno = 0;
        char *value = kestroval_get_single(c.name.c_str());
        if (c.valid) {
            ASSERT_NE(value, nullptr) << "errno " << errno;
            EXPECT_EQ(std::string(value), "value of " + c.name);
        } else {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(errno, EINVAL);
        }
        std::free(value);
    });
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, NameRule,
    ::testing::Values(
        name_case{"", false},
        name_case{".hidden", false},
        name_case{".", false},
        name_case{"..", false},
        name_case{"a/b", false},
        name_case{std::string(63, 'n'), false},
        name_case{std::string(62, 'n'), true},
        name_case{"x", true},
        name_case{"x.", true},
        name_case{"a.b", true},
        name_case{"-fixed", true},
        name_case{"with space", true},
        name_case{"MiXeD-case_9", true},
        name_case{"\x01\x7f\xff", true}));
// clang-format on

TEST_F(SandboxTest, NullNameIsInvalid)
{
    sandbox::isolated([] {
        errno = 0;
        EXPECT_EQ(kestroval_get_single(nullptr), nullptr);
        EXPECT_EQ(errno, EINVAL);
    });
}

TEST_F(SandboxTest, NamesMatchExactlyAndCaseSensitively)
{
    sandbox::write_param("Name", "upper");
    sandbox::isolated([] {
        // Each differs from "Name" by case, an added space or a missing letter. ENOENT, not
        // EINVAL, shows that the name was accepted and simply not found.
        for (const char *other : {"name", "NAME", "Name ", " Name", "Nam"}) {
            errno = 0;
            EXPECT_EQ(kestroval_get_single(other), nullptr) << other;
            EXPECT_EQ(errno, ENOENT) << other;
        }
    });
}

} // namespace
