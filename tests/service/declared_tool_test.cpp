// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool against the real service under declarations: a refused record
// is told with the service's rule, of the line of a file it came from, and
// a delegated writer's record outside its names as permission denied.
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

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

// Each file of the run-time directory as a restore that changes nothing
// must leave it: the same inode (not written again and renamed into
// place), the same ctime (not given its owner or mode again) and bytes.
using file_identity = std::tuple<ino_t, long, long, std::string>;

std::map<std::string, file_identity> run_dir_files()
{
    std::map<std::string, file_identity> files;
    for (const auto &[name, file] : published()) {
        struct stat st {};
        EXPECT_EQ(::lstat(sandbox::param_path(name).c_str(), &st), 0) << name;
        files[name] = {st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, file.bytes};
    }
    return files;
}

// The backup of kestroval(1) and PROVISIONING.md, on a device whose
// declarations name every kind of access: the restore of an unchanged
// device changes nothing and succeeds, its read-only name included.
TEST_F(Declared, ABackupRestoresAnUnchangedDeviceExactly)
{
    // A HWID stored before its declaration, in a form the type no longer
    // takes: the restore gives it back unchanged.
    ASSERT_TRUE(service.start(service_args()));
    ASSERT_EQ(set({{"HWID", "0x7d4"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    start_with(device_schema, "MODEL=K8\n");
    ASSERT_EQ(set({{"SERIAL", "K7-0042"}, {"MAC", "00:1b:44:11:3a:b7"}, {"HWID-fixed", "7d5"},
                   {"WIFI_PSK", "correct horse"}, {"NET_IF", "eth0"}, {"VURNNSKEY", "shared"},
                   {"VURNNSKEY-stclient", "own key"}, {"NOTE", "line 1\nline 2\n"}}),
              0);
    std::map<std::string, file_identity> before = run_dir_files();
    std::map<std::string, std::string> store = stored_files();
    std::ofstream(values, std::ios::trunc).close();
    run_result saved = run_tool({"list", "--all", "--null"}, values, &sandbox::root);
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::ifstream in(values);
    std::string backup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *record :
         {"MODEL=K8", "SERIAL=K7-0042", "HWID=0x7d4", "WIFI_PSK=correct horse", "VURNNSKEY-stclient=own key"})
        EXPECT_NE(backup.find(std::string(record) + '\0'), std::string::npos) << record;

    run_result restored = run_tool({"set", "--null", "--file", values}, nullptr, &sandbox::root);
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(run_dir_files(), before);
    EXPECT_EQ(stored_files(), store);
    // Any other value of the read-only name is refused as ever, and so is
    // its removal.
    run_result other = run_tool({"set", "MODEL=K9"}, nullptr, &sandbox::root);
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "kestroval: set: refused by the parameter service: record 1 (\"MODEL\"): read-only: set by "
                         "the image's defaults\n");
    EXPECT_EQ(run_tool({"unset", "MODEL"}, nullptr, &sandbox::root).status, 1);
    EXPECT_EQ(published_values()["MODEL"], "K8");
    // Only the value it holds: another in that form is refused.
    EXPECT_EQ(run_tool({"set", "HWID=0x7d5"}, nullptr, &sandbox::root).status, 1);
}

} // namespace
