// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool against the real service under declarations: a refused record
// is told with the service's rule, of the line of a file it came from, and
// a delegated writer's record outside its names as permission denied.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/declared_fixture.h"
#include "support/sandbox.h"
#include "tools/tool_runner.h"

namespace {

using namespace service_test;
using tool_test::run_result;
using tool_test::run_tool;

constexpr char values[] = "/run/kestroval-test-values";

TEST_F(Delegated, TheToolTellsEachRefusalOfTheDeclarations)
{
    start_with(device_schema);
    run_result typed = run_tool({"set", "MAC=001b44113ab7"}, nullptr, &sandbox::root);
    EXPECT_EQ(typed.status, 1);
    EXPECT_EQ(typed.err, "kestroval: set: refused by the parameter service: record 1 (\"MAC\"): not a MAC address "
                         "(six pairs of hexadecimal digits separated by ':')\n");
    std::ofstream(values) << "NET_IP=10.0.0.2\n# the hardware\nHWID=7d5\n";
    run_result outside = run_tool({"set", "--file", values}, nullptr, &sandbox::stclient);
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.err, std::string("kestroval: ") + values +
                               ", line 3: permission denied: not delegated to the caller's groups: record 2 "
                               "(\"HWID\"): only root, group kestroval and the groups its declaration names may "
                               "write it\n");
    // The add is refused once: no SetParameters after it.
    run_result add = run_tool({"add", "HWID=7d5"}, nullptr, &sandbox::stclient);
    EXPECT_EQ(add.status, 1);
    EXPECT_NE(add.err.find("permission denied: not delegated"), std::string::npos) << add.err;
    EXPECT_EQ(count_of(service_log_with("uid 902: AddParameters \"HWID\""), "uid 902: AddParameters \"HWID\""), 1u)
        << service_log();
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{}));
    run_result own = run_tool({"set", "NET_IP=10.0.0.2"}, nullptr, &sandbox::stclient);
    EXPECT_EQ(own.status, 0) << own.err;
    // Logged in order: by the line of the set after it, a fallback of the
    // add would be logged too.
    std::string log = service_log_with("uid 902: SetParameters \"NET_IP\": done");
    EXPECT_EQ(count_of(log, "uid 902: SetParameters \"HWID\""), 0u) << log;
    // A clear under a declarations file broken since the start.
    write(admin_schema, "20-local.conf", "MAC macaddr\n");
    run_result clear = run_tool({"clear", "--yes"}, nullptr, &sandbox::root);
    EXPECT_EQ(clear.status, 1);
    EXPECT_NE(clear.err.find("kestroval: clear: refused: a declarations file is broken: /etc/kestroval/schema.d/"
                             "20-local.conf, line 1: macaddr: not a type"),
              std::string::npos)
        << clear.err;
}

} // namespace
