// SPDX-License-Identifier: LGPL-2.1-or-later
// The key parameter is read from the file of the calling user, where the
// user has one.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"

namespace {

class KeyParam : public SandboxTest {
protected:
    void populate() override
    {
        for (const char *name : {"VURNNSKEY", "VURNNSKEY-keystore", "VURNNSKEY-stclient",
                                 "VURNNSKEY-daemon"})
            sandbox::write_param(name, std::string("content of ") + name);
    }
};

void expect_value(const char *name, const std::string &expected)
{
    errno = 0;
    char *value = kestroval_get_single(name);
    ASSERT_NE(value, nullptr) << name << ": errno " << errno;
    EXPECT_EQ(std::string(value), expected) << name;
    std::free(value);
}

void expect_errno(const char *name, int expected)
{
    errno = 0;
    char *value = kestroval_get_single(name);
    EXPECT_EQ(value, nullptr) << name;
    EXPECT_EQ(errno, expected) << name;
    std::free(value);
}

struct user_case {
    const sandbox::user *who;
    const char *file;
};

void PrintTo(const user_case &c, std::ostream *os)
{
    *os << c.who->login << " reads " << c.file;
}

class KeyParamByUser : public KeyParam, public ::testing::WithParamInterface<user_case> {};

TEST_P(KeyParamByUser, ReadsTheUsersFile)
{
    const user_case &c = GetParam();
    auto check = [&] { expect_value("VURNNSKEY", std::string("content of ") + c.file); };
    if (c.who->uid == 0) {
        sandbox::isolated(check);
    } else {
        REQUIRE_USER_SWITCH();
        sandbox::as_user(*c.who, check);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Users, KeyParamByUser,
    ::testing::Values(user_case{&sandbox::keystore, "VURNNSKEY-keystore"},
                      user_case{&sandbox::stclient, "VURNNSKEY-stclient"},
                      user_case{&sandbox::daemon, "VURNNSKEY-daemon"},
                      user_case{&sandbox::root, "VURNNSKEY"},
                      user_case{&sandbox::nobody, "VURNNSKEY"},
                      user_case{&sandbox::unknown, "VURNNSKEY"}));
// clang-format on

TEST_F(KeyParam, MissingUserFileIsENOENTWithoutFallBack)
{
    REQUIRE_USER_SWITCH();
    ::unlink(sandbox::param_path("VURNNSKEY-daemon").c_str());
    sandbox::as_user(sandbox::daemon, [] { expect_errno("VURNNSKEY", ENOENT); });
}

// An entry that does not fit the C library's suggested buffer (a long
// comment field) is looked up all the same: the user still reads its own
// file, never the shared one.
TEST_F(KeyParam, LongUserEntryStillRedirects)
{
    REQUIRE_USER_SWITCH();
    struct long_entry {
        const sandbox::user *who;
        std::size_t size;
    };
    for (const long_entry &c : {long_entry{&sandbox::daemon, 1100}, {&sandbox::daemon, 5000},
                                {&sandbox::daemon, 300000}, {&sandbox::keystore, 2000}}) {
        SCOPED_TRACE(std::string(c.who->login) + " with a comment of " + std::to_string(c.size) + " bytes");
        sandbox::long_user_entry entry(*c.who, c.size);
        std::string own = std::string("content of VURNNSKEY-") + c.who->login;
        sandbox::as_user(*c.who, [&] {
            expect_value("VURNNSKEY", own);
            const char *cached = kestroval_get("VURNNSKEY");
            EXPECT_EQ(std::string(cached != nullptr ? cached : "(null)"), own);
        });
    }
}

// An entry beyond any sane size is not taken for a failed lookup either,
// which would read the shared key: the read fails.
TEST_F(KeyParam, UserEntryBeyondAnySaneSizeIsENOMEM)
{
    REQUIRE_USER_SWITCH();
    sandbox::long_user_entry entry(sandbox::daemon, 2 << 20);
    sandbox::as_user(sandbox::daemon, [] {
        expect_errno("VURNNSKEY", ENOMEM);
        errno = 0;
        EXPECT_EQ(kestroval_get_all(), nullptr);
        EXPECT_EQ(errno, ENOMEM);
    });
}

TEST_F(KeyParam, UserFilesAreOrdinaryNamesWhenAskedForDirectly)
{
    REQUIRE_USER_SWITCH();
    sandbox::write_param("VURNNSKEY-keystore", "keystore only", 0600);
    ASSERT_EQ(::chown(sandbox::param_path("VURNNSKEY-keystore").c_str(), sandbox::keystore.uid,
                      sandbox::keystore.gid),
              0);
    sandbox::isolated([] {
        expect_value("VURNNSKEY-keystore", "keystore only");
        expect_value("VURNNSKEY-daemon", "content of VURNNSKEY-daemon");
    });
    sandbox::as_user(sandbox::keystore, [] {
        expect_value("VURNNSKEY-keystore", "keystore only");
        expect_value("VURNNSKEY", "keystore only");
    });
    // Permissions alone decide: the daemon may not read the keystore's file.
    sandbox::as_user(sandbox::daemon, [] {
        expect_errno("VURNNSKEY-keystore", EACCES);
        expect_value("VURNNSKEY-stclient", "content of VURNNSKEY-stclient");
    });
}

} // namespace
