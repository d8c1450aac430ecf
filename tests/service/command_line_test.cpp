// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's command line: what it takes, and exit status 2 with the
// usage for what it does not.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "service/daemon.h"
#include "support/fixture.h"

namespace {

using namespace service_test;

using CommandLine = SandboxTest;

// Both options end the daemon with status 0 and answer on standard output, where a refused command
// line leaves that stream empty.
TEST_F(CommandLine, HelpAndVersion)
{
    exit_result help = run_to_exit({"--help"});
    EXPECT_EQ(help.status, 0);
    // With a start position of 0, rfind can match only at the very beginning, so this is a
    // starts-with test: the same text further down gives npos, not 0.
    EXPECT_EQ(help.out.rfind("Usage: kestrovald [OPTION]...\n", 0), 0u) << help.out;
    // Only the presence of each text is checked, so the help may be reworded or reordered; a new
    // option is covered once it is added to this list.
    for (const char *option : {"--store DIR", "--keep NAME", "--max-parameters N", "--delegated-reserve N",
                               "--max-value-bytes N", "--writers-group GROUP", "--version", "kestrovald(8)"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run_to_exit({"-h"}).out, help.out);

    exit_result version = run_to_exit({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so one extra line or a missing newline fails. The macro must
    // be a string literal, since it is joined to its neighbours at compile time.
    EXPECT_EQ(version.out, "kestrovald " KESTROVAL_VERSION "\n");
}

// A mistyped store is an error that names it, and --forget makes nothing:
// a store made there would be empty, and the real one untouched.
TEST_F(CommandLine, ForgetRefusesAMissingStoreAndMakesNone)
{
    const std::string typo = "/run/kestroval-test-no-such-store";
    // The line itself is well formed, so the failure is status 1, not the 2 of a usage error.
    // run_to_exit adds no arguments, so this store is the only one named.
    exit_result r = run_to_exit({"--forget", "SERIAL", "--store", typo});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(typo), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
    struct stat st;
    // lstat does not follow links, so even a dangling symbolic link left at this path would count
    // as something made.
    EXPECT_NE(::lstat(typo.c_str(), &st), 0) << typo << " was made";
}

struct bad_line {
    std::vector<std::string> args;
    // Searched for anywhere in the output, so a case may give just the part that matters, without
    // the offending value.
    const char *message; // what standard error must hold
};

class BadCommandLine : public SandboxTest, public ::testing::WithParamInterface<bad_line> {};

TEST_P(BadCommandLine, ExitsWithStatusTwoAndTheUsageHint)
{
    exit_result r = run_to_exit(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The service's own name, not the path it was started by.
    EXPECT_EQ(r.err.rfind("kestrovald: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Try 'kestrovald --help' for more information.\n"), std::string::npos) << r.err;
}

// The numeric cases probe the edges of parsing: 100001 is one past the range 0 to 100000, 33554433
// is 32 * 1024 * 1024 + 1, and the 23-digit value overflows 64 bits. "6x", " 6" and "8 " contain a
// number that strtol would accept, skipping leading blanks and stopping at the first other
// character, yet they must be refused. The cases are named by their index, so inserting one
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLine,
    ::testing::Values(bad_line{{"--bogus"}, "unrecognized option '--bogus'"},
                      bad_line{{"-x"}, "invalid option -- 'x'"},
                      bad_line{{"--help=1"}, "unrecognized option '--help=1'"},
                      bad_line{{"--store"}, "option '--store' requires an argument"},
                      bad_line{{"--store", ""}, "--store: an empty directory name"},
                      bad_line{{"operand"}, "unexpected argument 'operand'"},
                      bad_line{{"--keep", "a/b"}, "--keep: not a parameter name: 'a/b'"},
                      bad_line{{"--keep", ""}, "--keep: not a parameter name"},
                      bad_line{{"--max-parameters", "-1"}, "--max-parameters: not a number"},
                      bad_line{{"--max-parameters", "100001"}, "--max-parameters: not a number"},
                      bad_line{{"--max-parameters", "6x"}, "--max-parameters: not a number"},
                      bad_line{{"--max-parameters", " 6"}, "--max-parameters: not a number"},
                      bad_line{{"--max-unlisted", "100001"}, "--max-unlisted: not a number"},
                      bad_line{{"--delegated-reserve", "100001"},
                               "--delegated-reserve: not a number from 0 to 100000: '100001'"},
                      bad_line{{"--delegated-reserve", "-1"}, "--delegated-reserve: not a number"},
                      bad_line{{"--delegated-reserve", "8 "}, "--delegated-reserve: not a number"},
                      bad_line{{"--delegated-reserve", ""}, "--delegated-reserve: not a number"},
                      bad_line{{"--delegated-reserve"}, "option '--delegated-reserve' requires an argument"},
                      bad_line{{"--max-value-bytes", "33554433"}, "--max-value-bytes: not a number"},
                      bad_line{{"--max-value-bytes", "99999999999999999999999"}, "--max-value-bytes: not a number"},
                      bad_line{{"--writers-group", ""}, "--writers-group: an empty group name"}));

} // namespace
