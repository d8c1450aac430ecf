// SPDX-License-Identifier: LGPL-2.1-or-later
// describe: what the declarations files of the sandbox's own /usr/lib and
// /etc say of a name, with no bus and no service; the files' refusals named
// by file and line.
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "tools/tool_runner.h"

namespace {

using namespace tool_test;

// Both folders end in a slash because the cases append the bare file name to them, and the
// expected output repeats the resulting path as it stands.
const std::string vendor = "/usr/lib/kestroval/schema.d/";
const std::string admin = "/etc/kestroval/schema.d/";

// Each case gets its own pair of overlays, so declarations written by one case are meant not to
// reach the next. A fatal failure in SetUp keeps the case's body from running, while TearDown
// still runs.
class Describe : public ::testing::Test {
protected:
    void SetUp() override
    {
        usr_.emplace("/usr/lib");
        etc_.emplace("/etc");
        ASSERT_EQ(usr_->failure(), "");
        ASSERT_EQ(etc_->failure(), "");
        // Runs only after both overlays are known to be in place: earlier, mkdir would create the
        // folders in the real /usr/lib and /etc. They start out empty, which is all the case
        // without files needs.
        ASSERT_EQ(std::system(("mkdir -p " + vendor + " " + admin).c_str()), 0);
    }

    void TearDown() override
    {
        // Taken down in the reverse of the order they were put up. Resetting an optional that was
        // never filled does nothing, so this also holds after a SetUp that ended early.
        etc_.reset();
        usr_.reset();
    }

    // Replaces the whole file when it exists. A failed assertion returns from this helper alone:
    // the case is marked failed, but its next lines still run.
    static void write(const std::string &path, const std::string &text)
    {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the mode changes and before the tool reads it.
        std::ofstream(path) << text;
        // Sets the mode outright, whatever the umask left, since describe refuses what others may
        // write. It also fails when the file could not be created.
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
    }

    // The image's declarations, and the site's in a file of its own.
    static void write_sample()
    {
        write(vendor + "10-base.conf", "# the image's\n"
                                       "SERIAL      text:1..32   write-once\n"
                                       "HWID        hwid         keep\n"
                                       "HWID*       text         writers=factory\n"
                                       "NET_*       text:0..255  writers=netcfg\n"
                                       "NET_WIFI_*  text         readers=wifi\n"
                                       "V*          text         writers=g readers=r\n"
                                       "LOGLEVEL    decimal:0..7\n"
                                       "\n"
                                       "LOGLEVEL    decimal:0..3 keep\n");
        // Fields are parted by a tab on one line and by spaces on the other, so both separators
        // are covered.
        write(admin + "20-site.conf", "TIMEZONE\tone-of:UTC,CET\n"
                                      "NET_*   text  writers=ops,netcfg\n");
    }

    // Optional, so that SetUp decides when the mounts happen and can assert their outcome.
    std::optional<sandbox::writable_overlay> usr_, etc_;
};

struct named {
    std::string name;
    std::string line; // what describe prints for it
};

// GoogleTest finds this by argument type and uses it when a comparison fails, so that a mismatch
// names the parameter.
void PrintTo(const named &n, std::ostream *os)
{
    *os << n.name << " -> " << n.line;
}

bool operator==(const named &a, const named &b)
{
    return a.name == b.name && a.line == b.line;
}

// A line holds six fields parted by tabs: the name, the pattern that covers it, the type, the
// options, the file and the line number. "-" stands for an empty field; an undeclared name is
// shown as text with "undeclared" for options.
TEST_F(Describe, PrintsTheDeclarationThatCoversEachNameAsItHoldsForIt)
{
    write_sample();
    // Begins and ends with a tab, so an entry only adds the line number: "write-once" + base + "2"
    // gives the last three fields.
    const std::string base = "\t" + vendor + "10-base.conf\t";
    const std::string site = "\t" + admin + "20-site.conf\t";
    // clang-format off
    const std::vector<named> table = {
        {"SERIAL", "SERIAL\tSERIAL\ttext:1..32\twrite-once" + base + "2"},
        // An exact name wins over the prefix that covers it too.
        {"HWID", "HWID\tHWID\thwid\tkeep" + base + "3"},
        {"HWIDX", "HWIDX\tHWID*\ttext\twriters=factory" + base + "4"},
        // writers= reaches "-fixed" and the key files only by their name.
        {"HWID-fixed", "HWID-fixed\tHWID*\ttext\t-" + base + "4"},
        // The site's later line of the pattern replaces the image's.
        {"NET_IP", "NET_IP\tNET_*\ttext\twriters=ops,netcfg" + site + "2"},
        // The longest prefix wins, and takes nothing from the shorter one.
        {"NET_WIFI_PSK", "NET_WIFI_PSK\tNET_WIFI_*\ttext\treaders=wifi" + base + "6"},
        {"VALUE", "VALUE\tV*\ttext\twriters=g readers=r" + base + "7"},
        // Neither writers= nor readers= reaches the key or an override
        // through a prefix.
        {"VURNNSKEY", "VURNNSKEY\tV*\ttext\t-" + base + "7"},
        {"VURNNSKEY-keystore", "VURNNSKEY-keystore\tV*\ttext\t-" + base + "7"},
        {"V-fixed", "V-fixed\tV*\ttext\t-" + base + "7"},
        {"LOGLEVEL", "LOGLEVEL\tLOGLEVEL\tdecimal:0..3\tkeep" + base + "10"},
        {"TIMEZONE", "TIMEZONE\tTIMEZONE\tone-of:UTC,CET\t-" + site + "1"},
        {"MODEL", "MODEL\t-\ttext\tundeclared\t-\t-"},
        // A name is escaped: no byte of it breaks the line or its fields.
        {"NET_\t\x1b", "NET_\\x09\\x1b\tNET_*\ttext\twriters=ops,netcfg" + site + "2"},
    };
    // clang-format on
    std::vector<std::string> args = {"describe"};
    for (const named &n : table)
        args.push_back(n.name);
    run_result r = run_tool(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = split_records(r.out);
    std::vector<named> seen;
    // A line the tool did not print becomes "(missing)", which avoids reading past the end and
    // shows which name lost its line.
    for (std::size_t i = 0; i < table.size(); i++)
        seen.push_back({table[i].name, i < lines.size() ? lines[i] : "(missing)"});
    EXPECT_EQ(seen, table);
    // The comparison above looks at no more lines than the table has; this one catches surplus
    // output.
    EXPECT_EQ(lines.size(), table.size());
}

TEST_F(Describe, WithoutNamePrintsEachDeclarationInForceWhereItIsWritten)
{
    write_sample();
    const std::string base = "\t" + vendor + "10-base.conf\t";
    const std::string site = "\t" + admin + "20-site.conf\t";
    run_result r = run_tool({"describe"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // In the order first declared, each as its last line declares it.
    EXPECT_EQ(split_records(r.out), (std::vector<std::string>{
                                         "SERIAL\ttext:1..32\twrite-once" + base + "2",
                                         "HWID\thwid\tkeep" + base + "3",
                                         "HWID*\ttext\twriters=factory" + base + "4",
                                         "NET_*\ttext\twriters=ops,netcfg" + site + "2",
                                         "NET_WIFI_*\ttext\treaders=wifi" + base + "6",
                                         "V*\ttext\twriters=g readers=r" + base + "7",
                                         "LOGLEVEL\tdecimal:0..3\tkeep" + base + "10",
                                         "TIMEZONE\tone-of:UTC,CET\t-" + site + "1",
                                     }));
}

// Having no declarations is no error: the list is empty, a name asked for is reported as
// undeclared, and both runs exit with 0.
TEST_F(Describe, WithoutFilesEveryNameIsUndeclared)
{
    run_result r = run_tool({"describe"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run_tool({"describe", "SERIAL"});
    EXPECT_EQ(r.out, "SERIAL\t-\ttext\tundeclared\t-\t-\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Describe, AnEtcLinkToDevNullMasksTheImagesFile)
{
    write_sample();
    // The link bears the name of the image's file, and that is what masks it. SERIAL becomes
    // undeclared, while TIMEZONE, from a file of another name, stays.
    ASSERT_EQ(::symlink("/dev/null", (admin + "10-base.conf").c_str()), 0);
    run_result r = run_tool({"describe", "SERIAL", "TIMEZONE"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "SERIAL\t-\ttext\tundeclared\t-\t-\n"
                     "TIMEZONE\tTIMEZONE\tone-of:UTC,CET\t-\t" + admin + "20-site.conf\t1\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Describe, TellsEveryRefusedLineByFileAndLineAndPrintsNothing)
{
    write_sample();
    write(admin + "30-bad.conf", "MAC macc\n"
                                 "# fine\n"
                                 "SERIAL text keep keep\n"
                                 "KEY* text\r\n");
    run_result r = run_tool({"describe", "SERIAL"});
    const std::string at = admin + "30-bad.conf, line ";
    EXPECT_EQ(r.err, "kestroval: " + at + "1: \"macc\": not a type (text, text:MIN..MAX, decimal, decimal:MIN..MAX, "
                     "hex, bool, mac, ipv4, hwid, one-of:A,B,...)\n"
                     "kestroval: " + at + "3: \"keep\": given twice\n"
                     "kestroval: " + at + "4: ends in a carriage return (a file edited on another system?); it "
                     "would be taken into the last field\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Describe, RefusesAFolderOthersMayWrite)
{
    write_sample();
    // Only the parent folder's mode changes; schema.d and the files in it keep theirs. The image's
    // declarations are not printed either.
    ASSERT_EQ(::chmod("/etc/kestroval", 0777), 0);
    run_result r = run_tool({"describe"});
    EXPECT_EQ(r.err, "kestroval: /etc/kestroval: writable by others than root: refused, with every declarations "
                     "file below it\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Describe, RefusesMoreDeclarationsThanAreRead)
{
    std::string many;
    for (int i = 0; i <= 1024; i++)
        many += "P" + std::to_string(i) + " text\n";
    write(vendor + "10-many.conf", many);
    run_result r = run_tool({"describe", "P1"});
    EXPECT_EQ(r.err, "kestroval: describe: more than 1024 declarations, the most that are read\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// The valid name ahead of the bad one gets no line either. The status is 2 here, for a wrong
// command line, against 1 where the declarations are refused.
TEST_F(Describe, RefusesAnInvalidNameBeforeReadingAnything)
{
    write_sample();
    run_result r = run_tool({"describe", "SERIAL", "a/b"});
    EXPECT_EQ(r.err, "kestroval: a/b: not a valid parameter name (1 to 62 bytes, not beginning with \".\", no \"/\")\n"
                     "Try 'kestroval describe --help' for more information.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
}

} // namespace
