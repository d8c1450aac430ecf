// SPDX-License-Identifier: LGPL-2.1-or-later
// libsystemd is loaded on the first write that reaches the bus, once per
// process: a program that only reads never maps it and runs without it. The
// cases run a probe linked to the library alone (this program links
// libsystemd itself, for the stand-in service) and compare what it saw.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "probe_command.h"
#include "support/bus_fixture.h"
#include "support/sandbox.h"
#include "tools/tool_runner.h"

namespace {

tool_test::run_result run_probe(const std::vector<std::string> &steps)
{
    std::vector<std::string> argv;
    for (const char *const *p = probe_command; *p != nullptr; p++)
        argv.emplace_back(*p);
    argv.insert(argv.end(), steps.begin(), steps.end());
    return tool_test::run(argv);
}

// What "read" gives with the fixture's files: "SECRET", unreadable to the
// probe, is left out of the table.
const std::string read_line = "read P=p hwid=0x7d401 records=2\n";

struct load_case {
    const char *name;
    std::vector<std::string> steps;
    bool with_service;
    std::string out;
    std::size_t calls; // calls that reach the service
};

void PrintTo(const load_case &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const load_case cases[] = {
    {"reading_alone_never_maps_it", {"read", "maps"}, true, read_line + "libsystemd not mapped\n", 0},
    // Refused by their own checks, so no bus is needed: none loads it.
    {"refused_requests_never_map_it", {"refused", "maps"}, false, "refused 17 13 22 22 22 22\nlibsystemd not mapped\n", 0},
    {"a_write_maps_it", {"read", "maps", "set", "maps"}, true,
     read_line + "libsystemd not mapped\nset 0\nlibsystemd mapped\n", 1},
    // Loaded, with no bus to reach.
    {"a_write_without_bus_maps_it_too", {"set", "maps"}, false, "set 70\nlibsystemd mapped\n", 0},
    {"eight_first_writes_at_once_load_it_once", {"threads", "maps"}, true,
     "threads 8 answered 8, libsystemd opened 1 times\nlibsystemd mapped\n", 8},
    // The child's lines come first: it writes and ends before its parent
    // goes on, which has still not loaded it.
    {"a_child_forked_before_the_load_loads_for_itself", {"fork", "maps", "set", "maps"}, true,
     "set 0\nlibsystemd mapped\nlibsystemd not mapped\nset 0\nlibsystemd mapped\n", 2},
    {"a_child_forked_after_the_load_writes", {"set", "fork"}, true, "set 0\nset 0\nlibsystemd mapped\n", 2},
};
// clang-format on

class Load : public BusTest {
protected:
    void populate() override
    {
        sandbox::write_param("P", "p");
        sandbox::write_param("HWID", "7d4.1");
        sandbox::write_param("SECRET", "s", 0);
    }
};

class LoadCases : public Load, public ::testing::WithParamInterface<load_case> {};

TEST_P(LoadCases, ProbeSeesWhatItLoaded)
{
    const load_case &c = GetParam();
    if (c.with_service)
        BusTest::populate();
    tool_test::run_result result = run_probe(c.steps);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    if (c.with_service) {
        EXPECT_EQ(service->calls().size(), c.calls);
    }
}

INSTANTIATE_TEST_SUITE_P(Probe, LoadCases, ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<load_case> &param) { return std::string(param.param.name); });

// The file of libsystemd that this program mapped, as the file system
// names it: the probe's loader looks in the same directory.
std::string libsystemd_file()
{
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    std::string path;
    char line[4096];
    while (maps != nullptr && path.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
        const char *name = std::strstr(line, "/libsystemd.so.0");
        const char *start = std::strchr(line, '/');
        if (name != nullptr && start != nullptr)
            path.assign(start, std::strcspn(start, "\n"));
    }
    if (maps != nullptr)
        std::fclose(maps);
    return path;
}

// A system without libsystemd, in a mount namespace of its own: over the
// directory that holds it goes one that holds everything else of it (the C
// library among it), so the library's file is missing as on a device
// without it.
void hide_libsystemd()
{
    std::string library = libsystemd_file();
    ASSERT_FALSE(library.empty()) << "this program maps no libsystemd";
    std::string directory = library.substr(0, library.rfind('/'));
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    const std::string original = "/run/kestroval-libraries";
    const std::string without = "/run/kestroval-libraries-without-libsystemd";
    ASSERT_EQ(::mkdir(original.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_EQ(::mkdir(without.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(directory.c_str(), original.c_str(), "none", MS_BIND, nullptr), 0)
        << directory << ": " << std::strerror(errno);
    DIR *entries = ::opendir(original.c_str());
    ASSERT_NE(entries, nullptr) << std::strerror(errno);
    while (const struct dirent *entry = ::readdir(entries)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name.starts_with("libsystemd.so"))
            continue;
        EXPECT_EQ(::symlink((original + "/" + name).c_str(), (without + "/" + name).c_str()), 0) << name;
    }
    ::closedir(entries);
    ASSERT_EQ(::mount(without.c_str(), directory.c_str(), "none", MS_BIND, nullptr), 0)
        << directory << ": " << std::strerror(errno);
}

TEST_F(Load, WithoutLibsystemdReadingWorksAndWritingIsECOMM)
{
    BusTest::populate();
    sandbox::isolated([] {
        hide_libsystemd();
        if (::testing::Test::HasFatalFailure())
            return;
        // Every write fails alike, the first one and those after it.
        tool_test::run_result probe = run_probe({"read", "set", "refused", "set", "maps"});
        EXPECT_EQ(probe.out, read_line + "set 70\nrefused 17 13 22 22 22 22\nset 70\nlibsystemd not mapped\n");
        EXPECT_EQ(probe.err, "");
        EXPECT_EQ(probe.status, 0);

        tool_test::run_result get = tool_test::run_tool({"get", "P"});
        EXPECT_EQ(get.out, "p\n");
        EXPECT_EQ(get.err, "");
        EXPECT_EQ(get.status, 0);
        tool_test::run_result set = tool_test::run_tool({"set", "P=q"});
        EXPECT_EQ(set.err, "kestroval: set: libsystemd.so.0, which writing needs, cannot be loaded; nothing was sent\n");
        EXPECT_EQ(set.status, 1);
    });
    EXPECT_EQ(service->calls().size(), 0u);
}

} // namespace
