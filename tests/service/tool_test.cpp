// SPDX-License-Identifier: LGPL-2.1-or-later
// The kestroval tool against the real service: what a device's shell sees.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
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
        {{"set", "bad/name=x"}, 1, "", "refused by the parameter service: a name or a value is not valid"},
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
        {{"set", "C=3"}, 1, "", "refused by the parameter service: it holds no more parameters"},
        {{"list"}, 0, "A='1'\nB='2'\n", ""},
    });
}

} // namespace
