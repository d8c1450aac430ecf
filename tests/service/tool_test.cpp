// SPDX-License-Identifier: LGPL-2.1-or-later
// The kestroval tool against the real service: what a device's shell sees.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/full_run.h"
#include "service/service_fixture.h"
#include "support/isolate.h"
#include "support/sandbox.h"
#include "tools/tool_runner.h"

namespace {

using namespace service_test;
using tool_test::run_result;
using tool_test::run_tool;

struct step {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err; // what standard error must hold
};

void PrintTo(const step &s, std::ostream *os)
{
    for (const std::string &arg : s.args)
        *os << arg << " ";
}

class Tool : public ServiceTest {
protected:
    void run_steps(const std::vector<step> &steps)
    {
        for (const step &s : steps) {
            SCOPED_TRACE(::testing::PrintToString(s));
            run_result r = run_tool(s.args);
            EXPECT_EQ(r.status, s.status) << r.err;
            EXPECT_EQ(r.out, s.out);
            if (s.err.empty())
                EXPECT_EQ(r.err, "");
            else
                EXPECT_NE(r.err.find(s.err), std::string::npos) << r.err;
        }
    }
};

TEST_F(Tool, SetGetAddAndClearOnTheDevice)
{
    run_steps({
        {{"set", "HWID=7d4.1", "MODEL=Kestrel 8", "NOTE=it's here"}, 0, "", ""},
        {{"get", "MODEL", "NOTE"}, 0, "Kestrel 8\nit's here\n", ""},
        {{"hwid", "--hex"}, 0, "0x07d401\n", ""},
        {{"add", "MODEL=Kestrel 9"}, 1, "", "kestroval: MODEL: already exists"},
        {{"add", "SERIAL=K8-1"}, 0, "", ""},
        // The service's own message names the record and the rule.
        {{"set", "OK=1", "bad/name=x"}, 1, "",
         "kestroval: set: refused by the parameter service: record 2 (\"bad/name\"): not a valid parameter name"},
        {{"list"}, 0, "HWID='7d4.1'\nMODEL='Kestrel 8'\nNOTE='it'\\''s here'\nSERIAL='K8-1'\n", ""},
        {{"clear", "--yes"}, 0, "", ""},
        {{"list"}, 0, "HWID='7d4.1'\n", ""},
    });
}

class ToolAtTheLimit : public Tool {
protected:
    std::vector<std::string> service_args() const override { return {"--max-parameters", "2"}; }
};

TEST_F(ToolAtTheLimit, SaysTheServiceHoldsNoMore)
{
    run_steps({
        {{"set", "A=1", "B=2"}, 0, "", ""},
        {{"set", "C=3"}, 1, "",
         "kestroval: set: refused by the parameter service: the request would leave at least 3 parameters, more than "
         "the limit of 2"},
        {{"list"}, 0, "A='1'\nB='2'\n", ""},
    });
}

class ToolSmallValues : public Tool {
protected:
    std::vector<std::string> service_args() const override { return {"--max-value-bytes", "4"}; }
};

TEST_F(ToolSmallValues, SaysWhichRecordIsTooLong)
{
    run_steps({
        {{"set", "OK=1234", "BIG=12345"}, 1, "",
         "kestroval: set: refused by the parameter service: record 2 (\"BIG\"): the value is longer than 4 bytes\n"},
    });
}

// Whom the system bus's policy refuses hears who may write; a service that
// does not run is named as such.
TEST_F(Tool, SaysWhoMayWriteAndWhenTheServiceIsNotRunning)
{
    REQUIRE_USER_SWITCH();
    int status = sandbox::forked(&sandbox::nobody, [] {
        run_result r = run_tool({"set", "MODEL=x"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kestroval: set: permission denied: only root and members of group kestroval may write "
                         "(the system bus's policy refused the request)\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(service.stop(), 0);
    run_steps({{{"set", "MODEL=x"}, 1, "", "kestroval: set: the parameter service is not running\n"},
               {{"clear", "--yes"}, 1, "", "kestroval: clear: the parameter service is not running\n"}});
}

// Where the bus lets every caller through, the service refuses by itself,
// and its message says who may write.
class ToolWithoutPolicy : public Tool {
protected:
    const char *bus_config() const override { return nullptr; }
};

TEST_F(ToolWithoutPolicy, SaysWhomTheServiceLetsWrite)
{
    REQUIRE_USER_SWITCH();
    int status = sandbox::forked(&sandbox::nobody, [] {
        run_result r = run_tool({"clear", "--yes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kestroval: clear: permission denied: only root and members of group kestroval may write\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// A defaults file broken since the start refuses a clear: told as that
// file, with the service's message (escaped), not as a failure of the
// storage; nothing changes.
class ToolWithDefaults : public Tool {
protected:
    void prepare() override
    {
        usr_.emplace("/usr/lib");
        ASSERT_EQ(usr_->failure(), "");
        ASSERT_EQ(std::system("mkdir -p /usr/lib/kestroval/defaults.d"), 0);
        std::ofstream("/usr/lib/kestroval/defaults.d/10-\x9b.conf") << "MODEL=K8\n";
    }

    void TearDown() override
    {
        Tool::TearDown();
        usr_.reset();
    }

    std::optional<sandbox::writable_overlay> usr_;
};

TEST_F(ToolWithDefaults, SaysABrokenDefaultsFileRefusedTheClear)
{
    run_steps({{{"set", "HWID=7d4.1", "NOTE=mine"}, 0, "", ""}});
    std::ofstream("/usr/lib/kestroval/defaults.d/10-\x9b.conf") << "MODEL=K8\nBROKEN\n";
    run_steps({
        {{"clear", "--yes"}, 1, "",
         "kestroval: clear: refused: a defaults file is broken: /usr/lib/kestroval/defaults.d/10-\\x9b.conf, line 2: "
         "not of the form NAME=VALUE; nothing changed\n"},
        {{"list"}, 0, "HWID='7d4.1'\nMODEL='K8'\nNOTE='mine'\n", ""},
    });
}

// A change the store took but /run could not show yet: stored, and said so,
// with exit status 1.
class ToolFullRun : public FullRun {
protected:
    const char *run_size() const override { return "64k"; }
};

TEST_F(ToolFullRun, SaysStoredButNotYetVisible)
{
    run_result r = run_tool({"set", "BIG=" + std::string(100 * 1024, 'b')});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kestroval: set: stored; not yet visible: stored, but not published to /run/libkestroval: ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(stored_files(), (std::map<std::string, std::string>{}));
}

// unset: the names given go in one request; one not stored is no error; a
// kept name is removed too, and its default comes back only with a clear;
// a request with an invalid name removes nothing.
TEST_F(Tool, UnsetRemovesAllOrNothing)
{
    run_steps({
        {{"set", "HWID=7d4.1", "MODEL=K8", "REGION=eu", "NOTE=n"}, 0, "", ""},
        {{"unset", "MODEL", "ABSENT", "HWID"}, 0, "", ""},
        {{"list"}, 0, "NOTE='n'\nREGION='eu'\n", ""},
        {{"unset", "NOTE", "bad/name"}, 1, "",
         "kestroval: unset: refused by the parameter service: record 2 (\"bad/name\"): not a valid parameter name"},
        {{"list"}, 0, "NOTE='n'\nREGION='eu'\n", ""},
        {{"unset"}, 2, "", "kestroval: unset: missing NAME"},
    });
    REQUIRE_USER_SWITCH();
    int status = sandbox::forked(&sandbox::nobody, [] {
        run_result r = run_tool({"unset", "NOTE"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("kestroval: unset: permission denied"), std::string::npos) << r.err;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(published_values()["NOTE"], "n");
}

// A full backup and its restore: list --all --null holds every file the
// caller may read, key files and overrides included, past the table's 61;
// set --null --file puts every value back exactly.
TEST_F(Tool, ListAllNullRestoresEveryParameterExactly)
{
    const std::string awkward = "it's \"quoted\"\nline 2\n\ttab = equals \x01 caf\xc3\xa9\n";
    records values{{"HWID", "7d4.1"}, {"HWID-fixed", "1.2"}, {"VURNNSKEY", "shared"}, {"VURNNSKEY-daemon", "own"},
                   {"AWKWARD", awkward}, {"EMPTY", ""}};
    for (int i = 0; i < 56; i++)
        values.emplace_back("P" + std::to_string(i), std::to_string(i));
    ASSERT_EQ(set(values), 0);
    directory before = published();
    ASSERT_EQ(before.size(), 62u);

    // As a device's root, who may read every key file.
    const char *saved = "/run/kestroval-test-saved";
    std::ofstream(saved).close();
    run_result list = run_tool({"list", "--all", "--null"}, saved, &sandbox::root);
    EXPECT_EQ(list.status, 0) << list.err;
    std::size_t records = 0;
    std::ifstream in(saved, std::ios::binary);
    for (std::string record; std::getline(in, record, '\0');)
        records++;
    EXPECT_EQ(records, 62u);

    run_steps({{{"clear", "--yes"}, 0, "", ""}, {{"unset", "HWID"}, 0, "", ""}});
    EXPECT_EQ(published(), directory{});
    run_steps({{{"set", "--null", "--file", saved}, 0, "", ""}});
    EXPECT_EQ(published(), before);
}

// A refusal of the service that names a record of a file is told of the
// file's line.
class ToolFromAFile : public Tool {
protected:
    std::vector<std::string> service_args() const override { return {"--max-value-bytes", "4"}; }
};

TEST_F(ToolFromAFile, SaysTheLineOfARefusedRecord)
{
    const char *file = "/run/kestroval-test-values";
    std::ofstream(file) << "A=1\n# a comment\nBIG=12345\n";
    run_steps({{{"set", "X=1", "--file", file}, 1, "",
                "kestroval: /run/kestroval-test-values, line 3: refused by the parameter service: record 3 (\"BIG\"): "
                "the value is longer than 4 bytes\n"}});
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{}));
}

} // namespace
