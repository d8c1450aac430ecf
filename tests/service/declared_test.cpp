// SPDX-License-Identifier: LGPL-2.1-or-later
// Declared parameters: the lines of schema.d give names and prefixes a type
// and access, and the service holds every method to them. A record that
// breaks its declaration is refused by its place and its rule, and nothing
// changes; write-once names are stored once and kept, read-only ones hold
// the defaults' value, a writers= group writes its own names alone, and a
// readers= name is its group's alone to read.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "service/declared_fixture.h"
#include "service/service_fixture.h"
#include "service/shipped_policy.h"
#include "shared/bus_contract.h"
#include "shared/param_type.h"
#include "support/isolate.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

// Whether the log tells a refusal of record index of name with the rule.
bool log_refuses(unsigned index, const std::string &name, const std::string &rule)
{
    char record[256];
    kestroval::bus::format_refusal(record, sizeof record, index, name, false, rule.c_str());
    return service_log_with(record).find(record) != std::string::npos;
}

struct typed {
    const char *name;
    const char *value;
    // The rule the service tells, or null when the value is taken.
    const char *rule;
};

void PrintTo(const typed &t, std::ostream *os)
{
    *os << t.name << "=" << t.value;
}

const std::string length_1_32 = std::string(kestroval::rule_length_text) + " (text:1..32)";
const std::string level_range = std::string(kestroval::rule_decimal_range_text) + " (decimal:0..7)";
const std::string zones = std::string(kestroval::rule_one_of_text) + " (one-of:UTC,CET,EET)";

const typed values[] = {
    {"SERIAL", "K7-0042", nullptr},
    {"SERIAL", "", length_1_32.c_str()},
    {"MAC", "00:1b:44:11:3A:B7", nullptr},
    {"MAC", "001b44113ab7", kestroval::rule_mac_text},
    {"MAC", "00-1b-44-11-3a-b7", kestroval::rule_mac_text},
    {"HWID", "7d4.1", nullptr},
    {"HWID", "zz", kestroval::rule_hwid_text},
    {"HWID", "0x7d4", kestroval::rule_hwid_text},
    {"LOGLEVEL", "7", nullptr},
    {"LOGLEVEL", "8", level_range.c_str()},
    {"LOGLEVEL", "012", kestroval::rule_decimal_text},
    {"DEBUG", "1", nullptr},
    {"DEBUG", "yes", kestroval::rule_bool_text},
    {"TIMEZONE", "CET", nullptr},
    {"TIMEZONE", "cet", zones.c_str()},
    {"OFFSET", "0x7D4", nullptr},
    {"OFFSET", "0X7d4", kestroval::rule_hex_text},
    {"GATEWAY", "192.168.1.10", nullptr},
    {"GATEWAY", "192.168.01.10", kestroval::rule_ipv4_text},
    {"UNDECLARED", "any value at all", nullptr},
};

class Typed : public Declared, public ::testing::WithParamInterface<typed> {};

TEST_P(Typed, ValuesAreTakenOrRefusedByTheirRule)
{
    const typed &t = GetParam();
    start_with(device_schema);
    // Second in its request: the place told is the record's, and the first
    // record is not stored either when the second is refused.
    int r = set({{"REGION", "eu"}, {t.name, t.value}});
    if (t.rule == nullptr) {
        EXPECT_EQ(r, 0) << service_log();
        EXPECT_EQ(published_values()[t.name], t.value);
        return;
    }
    EXPECT_EQ(r, EINVAL);
    EXPECT_TRUE(log_refuses(2, t.name, t.rule)) << service_log();
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{}));
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
    // add is held to the same rule.
    EXPECT_EQ(add({{t.name, t.value}}), EINVAL);
}

INSTANTIATE_TEST_SUITE_P(Rows, Typed, ::testing::ValuesIn(values), [](const auto &info) {
    std::string name = std::string(info.param.name) + (info.param.rule == nullptr ? "_taken" : "_refused");
    return name + std::to_string(info.index);
});

TEST_F(Declared, AWriteOnceNameIsStoredOnceAndAClearKeepsIt)
{
    start_with(device_schema);
    ASSERT_EQ(set({{"SERIAL", "K7-0042"}, {"REGION", "eu"}}), 0);
    EXPECT_EQ(set({{"SERIAL", "K7-0043"}}), EINVAL);
    EXPECT_TRUE(log_refuses(1, "SERIAL", "write-once: already set")) << service_log();
    // The value it holds, again, changes nothing.
    EXPECT_EQ(set({{"SERIAL", "K7-0042"}}), 0);
    std::string answer;
    EXPECT_LT(remove_params({"REGION", "SERIAL"}, &answer), 0);
    EXPECT_NE(answer.find(kestroval::bus::invalid_parameter.name), std::string::npos) << answer;
    EXPECT_NE(answer.find("record 2 (\"SERIAL\"): write-once: already set"), std::string::npos) << answer;
    // Absent, any method stores it.
    ASSERT_EQ(add({{"MAC", "00:1b:44:11:3a:b7"}}), 0);
    EXPECT_EQ(add({{"MAC", "00:1b:44:11:3a:b8"}}), EEXIST);
    // The clear keeps both, and HWID for keep, with --keep beside it.
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"LOGLEVEL", "3"}}), 0);
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{
                                      {"SERIAL", "K7-0042"}, {"MAC", "00:1b:44:11:3a:b7"}, {"HWID", "7d4.1"}}));
    ASSERT_TRUE(restart());
    EXPECT_EQ(set({{"SERIAL", "K7-0043"}}), EINVAL);
}

TEST_F(Declared, AKeepNameIsKeptByAClearWithoutKeep)
{
    write(vendor_schema, "10-device.conf", "REGION text keep\n");
    ASSERT_TRUE(service.start({}));
    ASSERT_EQ(set({{"REGION", "eu"}, {"NOTE", "n"}}), 0);
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"REGION", "eu"}}));
}

// Values stored before a declaration was installed stay, but under
// read-only: there the start puts the defaults' value, or removes it.
TEST_F(Declared, AReadOnlyNameTakesTheDefaultsAtEveryStart)
{
    ASSERT_TRUE(service.start(service_args()));
    ASSERT_EQ(set({{"MODEL", "K7"}, {"LEGACY", "legacy-value"}, {"LOGLEVEL", "99"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    start_with("MODEL text read-only\nLEGACY text read-only\nLOGLEVEL decimal:0..7\nRO_* text read-only\n",
               "MODEL=K8\nRO_NEW=n\n");
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{
                                      {"MODEL", "K8"}, {"RO_NEW", "n"}, {"LOGLEVEL", "99"}}));
    std::string log = service_log();
    EXPECT_EQ(count_of(log, "\"MODEL\" is read-only: set as the defaults set it"), 1u) << log;
    EXPECT_EQ(count_of(log, "\"RO_NEW\" is read-only: set as the defaults set it"), 1u) << log;
    EXPECT_EQ(count_of(log, "\"LEGACY\" is read-only and no defaults file sets it: removed"), 1u) << log;
    for (const char *value : {"K7", "K8", "legacy-value"})
        EXPECT_EQ(log.find(value), std::string::npos) << log;
    // No method changes it, nor removes it.
    EXPECT_EQ(set({{"MODEL", "K9"}}), EINVAL);
    EXPECT_TRUE(log_refuses(1, "MODEL", "read-only: set by the image's defaults")) << service_log();
    EXPECT_EQ(add({{"LEGACY", "x"}}), EINVAL);
    EXPECT_LT(remove_params({"MODEL"}), 0);
    // A value stored before its declaration must keep it once changed.
    EXPECT_EQ(set({{"LOGLEVEL", "98"}}), EINVAL);
    ASSERT_EQ(set({{"LOGLEVEL", "5"}}), 0);
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"MODEL", "K8"}, {"RO_NEW", "n"}}));
    // An image's update reaches the device at its next start.
    ASSERT_EQ(service.stop(), 0);
    write(vendor_defaults, "10-device.conf", "MODEL=K10\n");
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"MODEL", "K10"}}));
}

// Values stored before a declaration was installed are kept and published;
// each start tells, in one warning line, each name whose value breaks its
// declaration and the rule it breaks, never the value.
TEST_F(Declared, AStoredValueThatBreaksALaterDeclarationIsToldAtEachStart)
{
    ASSERT_TRUE(service.start(service_args()));
    const std::map<std::string, std::string> stored{
        {"LOGLEVEL", "70007"}, {"TIMEZONE", "Mars/Olympus"}, {"DEBUG", "1"}, {"NET_x\ny", "not-a-number"}};
    ASSERT_EQ(set(records(stored.begin(), stored.end())), 0);
    ASSERT_EQ(service.stop(), 0);
    start_with("LOGLEVEL decimal:0..7\nTIMEZONE one-of:UTC,CET,EET\nDEBUG bool\nNET_* decimal\n");
    EXPECT_EQ(published_values(), stored);
    const std::string declared = std::string(", as declared in ") + vendor_schema + "/10-device.conf, line ";
    const std::string warnings[] = {
        "<4>kestrovald: \"LOGLEVEL\" breaks its declaration: " + level_range + declared + "1; kept as stored",
        "<4>kestrovald: \"TIMEZONE\" breaks its declaration: " + zones + declared + "2; kept as stored",
        "<4>kestrovald: \"NET_x\\x0ay\" breaks its declaration: " + std::string(kestroval::rule_decimal_text) +
            declared + "4; kept as stored",
    };
    for (int start = 1; start <= 2; start++) {
        std::string log = service_log();
        for (const std::string &warning : warnings)
            EXPECT_EQ(count_of(log, warning + "\n"), static_cast<std::size_t>(start)) << warning << "\n" << log;
        // DEBUG keeps its declaration.
        EXPECT_EQ(count_of(log, "breaks its declaration"), 3u * start) << log;
        for (const auto &[name, value] : stored) {
            if (name != "DEBUG")
                EXPECT_EQ(log.find(value), std::string::npos) << value;
        }
        if (start == 1)
            ASSERT_TRUE(restart());
    }
    EXPECT_EQ(published_values(), stored);
}

// A readers= file is root:GROUP 0640: its group reads it through the
// library, others get EACCES and a listing without it. The key files keep
// their own rule even under a prefix that names readers=.
TEST_F(Declared, AReadersNameIsPublishedForItsGroupAlone)
{
    start_with("WIFI_PSK text:8..63 readers=wifi\nV* text readers=wifi\n");
    // Each reader below has its own key file: a listing reads it for
    // "VURNNSKEY".
    ASSERT_EQ(set({{"WIFI_PSK", "correct horse"}, {"VLAN", "7"}, {"VURNNSKEY-stclient", "own key"},
                   {"VURNNSKEY-keystore", "key"}, {"VURNNSKEY", "shared"}, {"MODEL", "K8"}}),
              0);
    directory now = published();
    EXPECT_EQ(now["WIFI_PSK"], (published_file{"correct horse", 0, wifi_gid, 0640}));
    EXPECT_EQ(now["VLAN"], (published_file{"7", 0, wifi_gid, 0640}));
    EXPECT_EQ(now["VURNNSKEY-stclient"], key_file("own key", sandbox::stclient));
    EXPECT_EQ(now["VURNNSKEY"], public_file("shared"));
    // 0 when who reads it and a listing shows it, its errno when neither;
    // 100 and more for anything else.
    auto reads = [](const sandbox::user &who) {
        return as_logged_in(who, [] {
            const char *got = kestroval_get("WIFI_PSK");
            int error = got == nullptr ? errno : 0;
            std::string value = got != nullptr ? got : "";
            bool listed = false, model = false;
            for (const kestroval_param *p = kestroval_get_all(); p != nullptr && p->name != nullptr; p++) {
                listed = listed || std::strcmp(p->name, "WIFI_PSK") == 0;
                model = model || std::strcmp(p->name, "MODEL") == 0;
            }
            if (!model)
                return 100;
            if (error == 0)
                return value == "correct horse" && listed ? 0 : 101;
            return listed ? 102 : error;
        });
    };
    EXPECT_EQ(reads(sandbox::keystore), 0);
    EXPECT_EQ(reads(sandbox::stclient), EACCES);
    // Put back with the declared owner and mode.
    ASSERT_EQ(::chmod(sandbox::param_path("WIFI_PSK").c_str(), 0644), 0);
    EXPECT_TRUE(eventually([] { return published()["WIFI_PSK"].mode == 0640; })) << service_log();
    EXPECT_EQ(published()["WIFI_PSK"], (published_file{"correct horse", 0, wifi_gid, 0640}));
    EXPECT_EQ(service_log().find("correct horse"), std::string::npos);
}

// Nor does readers= reach an override: were HWID-fixed the group's alone,
// everyone else would read HWID instead, and see another identifier.
TEST_F(Declared, AReadersPrefixLeavesTheOverridePublic)
{
    start_with("HWID* hwid readers=wifi\n");
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"HWID-fixed", "1.2"}}), 0);
    directory now = published();
    EXPECT_EQ(now["HWID"], (published_file{"7d4.1", 0, wifi_gid, 0640}));
    EXPECT_EQ(now["HWID-fixed"], public_file("1.2"));
    // 0 for the override's 1.2, 2 for HWID's 7d4.1 (an exit status holds
    // neither number), 3 for anything else.
    auto hwid_of = [](const sandbox::user &who) {
        return as_logged_in(who, [] {
            std::uint32_t hwid = kestroval_get_hwid();
            return hwid == 0x102 ? 0 : hwid == 0x7d401 ? 2 : 3;
        });
    };
    EXPECT_EQ(hwid_of(sandbox::keystore), 0);
    EXPECT_EQ(hwid_of(sandbox::stclient), 0);
}

TEST_F(Delegated, AWritersGroupWritesItsOwnNamesAndNoOthers)
{
    start_with(device_schema);
    ASSERT_EQ(set({{"HWID", "7d4.1"}}), 0);
    auto as_netcfg = [](const std::function<int()> &fn) { return as_logged_in(sandbox::stclient, fn); };
    EXPECT_EQ(as_netcfg([] { return set({{"NET_IF", "eth0"}, {"WIFI_PSK", "correct horse"}}); }), 0)
        << service_log();
    EXPECT_EQ(as_netcfg([] { return add({{"NET_GW", "192.168.1.1"}}); }), 0) << service_log();
    EXPECT_EQ(as_netcfg([] { return remove_params({"NET_IF"}) >= 0 ? 0 : 1; }), 0) << service_log();
    // A record outside its names refuses the request whole, with
    // AccessDenied naming that record.
    EXPECT_EQ(as_netcfg([] { return set({{"NET_DNS", "1.1.1.1"}, {"HWID", "7d5"}}); }), ECOMM);
    EXPECT_TRUE(log_refuses(2, "HWID", "only root, group kestroval and the groups its declaration names may write it"))
        << service_log();
    EXPECT_EQ(as_netcfg([] {
                  std::string answer;
                  return remove_params({"HWID"}, &answer) < 0 &&
                                 answer.find(kestroval::bus::refused_delegated) != std::string::npos
                             ? 0
                             : 1;
              }),
              0);
    // Its names keep their types, and a clear stays root's and the
    // writers' group's.
    EXPECT_EQ(as_netcfg([] { return set({{"WIFI_PSK", "short"}}); }), EINVAL);
    EXPECT_EQ(as_netcfg([] { return clear(); }), ECOMM);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{
                                      {"HWID", "7d4.1"}, {"NET_GW", "192.168.1.1"}, {"WIFI_PSK", "correct horse"}}));
    // Another user, in no delegated group, is refused by the policy.
    EXPECT_EQ(as_logged_in(sandbox::keystore, [] { return set({{"NET_IF", "eth1"}}); }), ECOMM);
}

// A default must keep its declaration: the start stops naming both files
// and lines, and --check-defaults says the same of an image's tree.
struct disagreeing {
    const char *name;
    const char *schema;
    const char *defaults;
    mode_t mode;
    std::string reason;
};

void PrintTo(const disagreeing &d, std::ostream *os)
{
    *os << d.name;
}

const disagreeing disagreements[] = {
    {"type", "# levels\nLOGLEVEL decimal:0..7\n", "LOGLEVEL=9\n", 0644, level_range},
    {"write_once", "# levels\nSERIAL text write-once\n", "SERIAL=K7\n", 0644,
     "write-once: it takes no default, which the first start would store for good"},
    {"readers_in_a_public_file", "# levels\nWIFI_PSK text readers=wifi\n", "WIFI_PSK=correct horse\n", 0644,
     "readers=wifi keeps it from others: its default belongs in a file that others cannot read, not one of mode "
     "0644 (0600, 0400, or 0640 and 0440 of root:root or root:wifi)"},
};

class Disagreeing : public Declared, public ::testing::WithParamInterface<disagreeing> {};

TEST_P(Disagreeing, DefaultsStopTheStartNamingBothFiles)
{
    const disagreeing &d = GetParam();
    write(vendor_schema, "10-device.conf", d.schema);
    write(vendor_defaults, "10-device.conf", d.defaults, d.mode);
    exit_result r = run_to_exit({"--store", store_dir});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string told = std::string(vendor_defaults) + "/10-device.conf, line 1: " + d.reason + ", as declared in " +
                       vendor_schema + "/10-device.conf, line 2";
    EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
    EXPECT_EQ(run_to_exit({"--check-defaults"}).status, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, Disagreeing, ::testing::ValuesIn(disagreements),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Declared, AReadersDefaultInAPrivateFileIsTaken)
{
    write(vendor_defaults, "10-wifi.conf", "WIFI_PSK=correct horse\n", 0600);
    start_with("WIFI_PSK text readers=wifi\n");
    EXPECT_EQ(published()["WIFI_PSK"], (published_file{"correct horse", 0, wifi_gid, 0640}));
}

// A readers= default's own file: others may never read it, and its group
// only when that is root's or the readers= group. The start and a clear
// refuse any other, naming both files and lines; --check-defaults judges
// the mode alone, since a build tree's groups are the build user's, and
// says that the start checks the group.
struct secret_file {
    const char *what;
    gid_t gid;
    mode_t mode;
    // What the start and a clear tell after "FILE, line 1: ", or empty when
    // they take it.
    std::string told;
    bool checked_ok; // --check-defaults
};

const std::string wifi_rule = "(0600, 0400, or 0640 and 0440 of root:root or root:wifi)";
const std::string others_read =
    "readers=wifi keeps it from others: its default belongs in a file that others cannot read, not one of mode ";
const std::string group_read = "readers=wifi keeps it from others: its default belongs in a file whose group may "
                               "read it only when that group is root's or wifi, not one of group 960 and mode ";
constexpr gid_t netcfg_gid = 960;

TEST_F(Declared, AReadersDefaultIsTakenOnlyFromAFileOfRootAndItsGroup)
{
    // clang-format off
    const secret_file rows[] = {
        {"root:root 0640", 0, 0640, "", true},
        {"root:wifi 0640", wifi_gid, 0640, "", true},
        {"root:wifi 0440", wifi_gid, 0440, "", true},
        {"root:netcfg 0600", netcfg_gid, 0600, "", true},
        {"root:netcfg 0400", netcfg_gid, 0400, "", true},
        {"root:netcfg 0640", netcfg_gid, 0640, group_read + "0640 " + wifi_rule, true},
        {"root:netcfg 0440", netcfg_gid, 0440, group_read + "0440 " + wifi_rule, true},
        {"root:root 0644", 0, 0644, others_read + "0644 " + wifi_rule, false},
        {"root:wifi 0604", wifi_gid, 0604, others_read + "0604 " + wifi_rule, false},
        {"root:wifi 0660", wifi_gid, 0660, "writable by others than root: refused", false},
    };
    // clang-format on
    const std::string defaults = std::string(vendor_defaults) + "/10-wifi.conf";
    const std::string declared = std::string(", as declared in ") + vendor_schema + "/10-wifi.conf, line 2";
    write(vendor_schema, "10-wifi.conf", "# Wi-Fi\nWIFI_PSK text readers=wifi\n");
    for (const secret_file &f : rows) {
        SCOPED_TRACE(f.what);
        bool refused = !f.told.empty();
        bool by_rule = f.told.find("readers=") == 0;
        std::string told = refused ? defaults + (by_rule ? ", line 1: " + f.told + declared : ": " + f.told) : "";
        auto make = [&](mode_t mode, gid_t gid) {
            write(vendor_defaults, "10-wifi.conf", "WIFI_PSK=correct horse\n", mode);
            ASSERT_EQ(::chown(defaults.c_str(), 0, gid), 0);
        };
        // The start.
        make(f.mode, f.gid);
        if (refused) {
            exit_result r = run_to_exit({"--store", store_dir});
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(told), std::string::npos) << told << "\n" << r.err;
            EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
        } else {
            ASSERT_TRUE(service.start(service_args()));
            EXPECT_EQ(published()["WIFI_PSK"], (published_file{"correct horse", 0, wifi_gid, 0640}));
            ASSERT_EQ(service.stop(), 0);
        }
        // A clear, the file changed since a start from a private one.
        ASSERT_EQ(std::system((std::string("rm -rf ") + store_dir + "/*").c_str()), 0);
        make(0600, 0);
        ASSERT_TRUE(service.start(service_args()));
        ASSERT_EQ(set({{"WIFI_PSK", "another horse"}}), 0);
        make(f.mode, f.gid);
        if (refused) {
            EXPECT_EQ(clear(), EIO);
            std::string line = std::string("MediaError: ") + kestroval::bus::defaults_refused + told;
            EXPECT_NE(service_log_with(line).find(line), std::string::npos) << line << "\n" << service_log();
            EXPECT_EQ(published_values()["WIFI_PSK"], "another horse");
        } else {
            EXPECT_EQ(clear(), 0);
            EXPECT_EQ(published_values()["WIFI_PSK"], "correct horse");
        }
        ASSERT_EQ(service.stop(), 0);
        ASSERT_EQ(std::system((std::string("rm -rf ") + store_dir + "/*").c_str()), 0);
        // The image's check: the mode alone.
        exit_result check = run_to_exit({"--check-defaults"});
        EXPECT_EQ(check.status, f.checked_ok ? 0 : 1) << check.err;
        EXPECT_NE(check.out.find("the groups of the defaults files were not checked: the service's start refuses "
                                 "a readers= default in a file whose group may read it, unless that group is "
                                 "root's or the readers= group"),
                  std::string::npos)
            << check.out;
        if (f.checked_ok)
            EXPECT_EQ(check.err, "");
    }
}

// A line the service cannot take stops the start, named by file and line;
// so does a readers= group it cannot find, and nothing is published.
struct refused_line {
    const char *name;
    // A string, so that a row may hold a NUL byte.
    std::string line;
    std::string told;
};

void PrintTo(const refused_line &r, std::ostream *os)
{
    *os << r.name;
}

const refused_line refused_lines[] = {
    {"unknown_type", "MAC macaddr", std::string("macaddr: ") + kestroval::type_unknown_text},
    {"name_with_a_final_star", "NAME** text", "NAME**: a pattern ends in one \"*\" at most"},
    {"readers_of_the_key", "VURNNSKEY text readers=wifi",
     "readers= does not apply to the key parameter, its key files or names that hold \"-fixed\""},
    {"unknown_readers_group", "WIFI_PSK text readers=nosuch",
     "readers=nosuch: no such group; nothing is published for it"},
    {"readers_of_an_override", "HWID-fixed hwid readers=wifi",
     "readers= does not apply to the key parameter, its key files or names that hold \"-fixed\""},
    {"nul_in_a_group", std::string("WIFI_PSK text readers=wifi\0x", 28), "holds a NUL byte, which no declaration can"},
    {"control_byte_in_a_group", "NET_* text writers=ops\x01",
     "ops\\x01: not a group name (not empty, no \",\", blank or control byte)"},
};

class RefusedLine : public Declared, public ::testing::WithParamInterface<refused_line> {};

TEST_P(RefusedLine, StopsTheStartNamingTheFileAndTheLine)
{
    const refused_line &l = GetParam();
    write(admin_schema, "20-local.conf", std::string("# local\nMODEL text\n") + l.line + "\n");
    exit_result r = run_to_exit({"--store", store_dir});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string told = std::string(admin_schema) + "/20-local.conf, line 3: " + l.told;
    EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedLine, ::testing::ValuesIn(refused_lines),
                         [](const auto &info) { return std::string(info.param.name); });

// A clear reads the declarations afresh: refused now, they refuse it.
TEST_F(Declared, ABrokenDeclarationRefusesAClear)
{
    start_with(device_schema);
    ASSERT_EQ(set({{"SERIAL", "K7"}}), 0);
    write(admin_schema, "20-local.conf", "MAC macaddr\n");
    EXPECT_EQ(clear(), EIO);
    const std::string refused = std::string("MediaError: ") + kestroval::bus::declarations_refused + admin_schema +
                                "/20-local.conf, line 1: macaddr: ";
    EXPECT_NE(service_log_with(refused).find(refused), std::string::npos)
        << service_log();
    // Masked, the clear goes on under the image's.
    ASSERT_EQ(::unlink((std::string(admin_schema) + "/20-local.conf").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (std::string(admin_schema) + "/10-device.conf").c_str()), 0);
    ASSERT_EQ(clear(), 0);
    // The mask left SERIAL undeclared: a clear no longer keeps it.
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{}));
}

// An image's groups are its own etc/group, or unchecked and said so;
// never the build host's.
TEST_F(Declared, CheckDefaultsLooksUpGroupsInTheImage)
{
    const std::string tree = "/run/kestroval-test-image";
    ASSERT_EQ(std::system(("rm -rf " + tree + " && mkdir -p " + tree + vendor_schema + " " + tree + "/etc").c_str()),
              0);
    write(tree + vendor_schema, "10-wifi.conf", "WIFI_PSK text readers=wifi\n");
    exit_result unchecked = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    EXPECT_NE(unchecked.out.find("the groups of readers= and writers= were not checked"), std::string::npos)
        << unchecked.out;
    write(tree + "/etc", "group", "root:x:0:\n");
    exit_result missing = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("line 1: readers=wifi: no such group"), std::string::npos) << missing.err;
    write(tree + "/etc", "group", "root:x:0:\nwifi:x:961:\n");
    exit_result found = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out.find("the groups of readers="), std::string::npos) << found.out;
}

// How a factory corrects a write-once value: as root, with the service
// stopped; while it runs, the store is its own.
TEST_F(Declared, ForgetLetsTheFactorySetAWriteOnceNameAgain)
{
    start_with(device_schema);
    ASSERT_EQ(set({{"SERIAL", "K7-0042"}, {"MAC", "00:1b:44:11:3a:b7"}}), 0);
    exit_result busy = run_to_exit({"--store", store_dir, "--forget", "SERIAL"});
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("is in use"), std::string::npos) << busy.err;
    ASSERT_EQ(service.stop(), 0);
    exit_result forgot = run_to_exit({"--store", store_dir, "--forget", "SERIAL", "--forget", "ABSENT"});
    EXPECT_EQ(forgot.status, 0) << forgot.err;
    EXPECT_NE(forgot.err.find("\"SERIAL\" forgotten"), std::string::npos) << forgot.err;
    EXPECT_NE(forgot.err.find("\"ABSENT\" is not stored"), std::string::npos) << forgot.err;
    EXPECT_EQ(forgot.err.find("K7-0042"), std::string::npos) << forgot.err;
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"MAC", "00:1b:44:11:3a:b7"}}));
    ASSERT_EQ(set({{"SERIAL", "K7-0043"}}), 0);
    EXPECT_EQ(set({{"SERIAL", "K7-0044"}}), EINVAL);
}

} // namespace

namespace {

// Sets of one write-once name at once, each with a value of its own: as
// for adds, exactly one is stored and every other is refused.
TEST_F(Declared, SetsOfAWriteOnceNameAtOnceHaveOneWinner)
{
    start_with(device_schema);
    sandbox::isolated([&] {
        int winner =
            one_winner_of(20, [](int i) { return set({{"SERIAL", "K7-" + std::to_string(i)}}); }, EINVAL);
        EXPECT_EQ(published_values()["SERIAL"], "K7-" + std::to_string(winner));
    });
}

} // namespace
