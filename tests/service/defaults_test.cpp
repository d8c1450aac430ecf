// SPDX-License-Identifier: LGPL-2.1-or-later
// The factory defaults: the state of a new store and what a clear brings
// back besides the kept names, from the image's files (/usr/lib) and the
// administrator's (/etc, replacing the image's of the same name). A file
// that breaks a rule, or that is not root's alone to write, stops the start
// with the file and the line named; --check-defaults says the same of an
// image's tree before it is packed.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

constexpr char vendor[] = "/usr/lib/kestroval/defaults.d";
constexpr char admin[] = "/etc/kestroval/defaults.d";

class Defaults : public ServiceTest {
protected:
    bool start_service() const override { return false; }

    void prepare() override
    {
        usr_.emplace("/usr/lib");
        etc_.emplace("/etc");
        ASSERT_EQ(usr_->failure(), "");
        ASSERT_EQ(etc_->failure(), "");
        ASSERT_EQ(std::system("mkdir -p /usr/lib/kestroval/defaults.d /etc/kestroval/defaults.d"), 0);
    }

    void TearDown() override
    {
        ServiceTest::TearDown();
        etc_.reset();
        usr_.reset();
    }

    static void write(const std::string &dir, const char *name, const std::string &text, mode_t mode = 0644)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    std::optional<sandbox::writable_overlay> usr_, etc_;
};

TEST_F(Defaults, AreTheStateOfANewStoreAndComeBackWithAClear)
{
    write(vendor, "10-model.conf", "# the model's defaults\nMODEL=K8\nREGION=eu\nVURNNSKEY-keystore=factory key\n");
    write(vendor, "20-region.conf", "REGION=eu-north\n");
    ASSERT_TRUE(service.start(service_args()));
    std::map<std::string, std::string> defaults{
        {"MODEL", "K8"}, {"REGION", "eu-north"}, {"VURNNSKEY-keystore", "factory key"}};
    EXPECT_EQ(published_values(), defaults);
    EXPECT_EQ(published()["VURNNSKEY-keystore"].uid, sandbox::keystore.uid);

    // The field: changed, added, removed; a restart keeps all of it.
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K9"}, {"SERIAL", "0042"}}), 0);
    ASSERT_TRUE(restart());
    EXPECT_EQ(published_values()["MODEL"], "K9");
    // A factory reset: the kept HWID, and every default again.
    ASSERT_EQ(clear(), 0);
    defaults["HWID"] = "7d4.1";
    EXPECT_EQ(published_values(), defaults);
}

TEST_F(Defaults, TheAdministratorsFileReplacesTheImagesOfTheSameName)
{
    write(vendor, "10-model.conf", "MODEL=K8\n");
    write(vendor, "20-site.conf", "SITE=lab\n");
    write(vendor, "30-masked.conf", "MASKED=yes\n");
    write(admin, "10-model.conf", "MODEL=K8-custom\n");
    write(admin, "15-extra.conf", "EXTRA=1\n");
    ASSERT_EQ(::symlink("/dev/null", (std::string(admin) + "/30-masked.conf").c_str()), 0);
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(),
              (std::map<std::string, std::string>{{"EXTRA", "1"}, {"MODEL", "K8-custom"}, {"SITE", "lab"}}));
}

TEST_F(Defaults, AreNotAppliedToAStoreThatIsNotNew)
{
    ASSERT_TRUE(service.start(service_args()));
    ASSERT_EQ(set({{"MODEL", "mine"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    write(vendor, "10-model.conf", "MODEL=K8\nREGION=eu\n");
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"MODEL", "mine"}}));
}

// A file or a folder that is not root's alone to write, and a file that
// breaks a rule: the start fails at once, naming it, and nothing is made.
struct broken {
    const char *name;
    const char *file;  // in /usr/lib/kestroval/defaults.d
    std::string text;
    mode_t mode;
    uid_t uid;
    std::string message;
};

void PrintTo(const broken &b, std::ostream *os)
{
    *os << b.name;
}

class BrokenDefaults : public Defaults, public ::testing::WithParamInterface<broken> {};

TEST_P(BrokenDefaults, StopTheStartNamingTheFileAndTheLine)
{
    const broken &b = GetParam();
    std::string path = std::string(vendor) + "/" + b.file;
    if (std::string(b.file) == ".") {
        ASSERT_EQ(::chmod(vendor, b.mode), 0);
    } else {
        write(vendor, b.file, b.text, b.mode);
        ASSERT_EQ(::chown(path.c_str(), b.uid, b.uid), 0);
    }
    exit_result r = run_to_exit({"--store", store_dir, "--keep", "HWID"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("<3>kestrovald: " + b.message), std::string::npos) << r.err;
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
    // --check-defaults says the same of a tree, owners aside, without the
    // journal's prefix.
    exit_result check = run_to_exit({"--check-defaults"});
    EXPECT_EQ(check.status, b.uid != 0 && b.message.find("owned") != std::string::npos ? 0 : 1) << check.err;
}

const std::string at = std::string(vendor) + "/";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDefaults,
    ::testing::Values(
        broken{"a_line_without_equals", "10-a.conf", "A=1\n# ok\nBROKEN\n", 0644, 0,
               at + "10-a.conf, line 3: not of the form NAME=VALUE"},
        broken{"a_carriage_return", "10-a.conf", "A=1\r\n", 0644, 0, at + "10-a.conf, line 1: ends in a carriage return"},
        broken{"an_invalid_name", "10-a.conf", "a/b=1\n", 0644, 0,
               at + "10-a.conf, line 1: not a valid parameter name"},
        // The file's name as the log shows it: a C1 control (CSI) as UTF-8
        // encodes it, and the same byte alone, which is no UTF-8.
        broken{"a_file_name_escaped", "10-\xc2\x9b|\x9b.conf", "a/b=1\n", 0644, 0,
               at + "10-\\xc2\\x9b|\\x9b.conf, line 1: not a valid parameter name"},
        broken{"a_value_too_long", "10-a.conf", "A=" + std::string(70000, 'v') + "\n", 0644, 0,
               at + "10-a.conf, line 1: the value is longer than --max-value-bytes"},
        broken{"not_utf8", "10-a.conf", "A=caf\xe9\n", 0644, 0, at + "10-a.conf, line 1: not valid UTF-8"},
        broken{"owned_by_another_user", "10-a.conf", "A=1\n", 0644, sandbox::stclient.uid,
               at + "10-a.conf: not owned by root: refused"},
        broken{"writable_by_others", "10-a.conf", "A=1\n", 0646, 0, at + "10-a.conf: writable by others than root: refused"},
        broken{"a_folder_writable_by_others", ".", "", 0757, 0,
               std::string(vendor) + ": writable by others than root: refused"}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

// A group may write a defaults file only when the group is root's: any
// other group's members could change every device's factory state.
struct group_write {
    const char *name;
    gid_t gid;
    bool accepted;      // by the start, which checks owners
    bool tree_accepted; // by --check-defaults, which cannot know a build tree's groups
};

void PrintTo(const group_write &g, std::ostream *os)
{
    *os << g.name;
}

class GroupWritableDefaults : public Defaults, public ::testing::WithParamInterface<group_write> {};

TEST_P(GroupWritableDefaults, AreTakenOnlyFromRootsGroup)
{
    const group_write &g = GetParam();
    write(vendor, "10-a.conf", "A=1\n", 0664);
    ASSERT_EQ(::chown((std::string(vendor) + "/10-a.conf").c_str(), 0, g.gid), 0);
    exit_result r = run_to_exit({"--check-defaults"});
    EXPECT_EQ(r.status, g.tree_accepted ? 0 : 1) << r.err;
    if (g.accepted) {
        ASSERT_TRUE(service.start(service_args()));
        EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"A", "1"}}));
        return;
    }
    exit_result start = run_to_exit({"--store", store_dir});
    EXPECT_EQ(start.status, 1);
    EXPECT_NE(start.err.find("10-a.conf: writable by others than root: refused"), std::string::npos) << start.err;
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupWritableDefaults,
                         ::testing::Values(group_write{"roots_group", 0, true, false},
                                           group_write{"another_group", sandbox::stclient.gid, false, false}),
                         [](const auto &row) { return std::string(row.param.name); });

// A clear that would leave more than the limit, the kept names beside the
// defaults (an image update that brought more defaults), changes nothing.
TEST_F(Defaults, AClearThatWouldPassTheLimitChangesNothing)
{
    const std::vector<std::string> args = {"--keep", "HWID", "--max-parameters", "2"};
    ASSERT_TRUE(service.start(args));
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"B", "mine"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    write(vendor, "10-model.conf", "MODEL=K8\nREGION=eu\n");
    ASSERT_TRUE(service.start(args));
    const std::map<std::string, std::string> before{{"B", "mine"}, {"HWID", "7d4.1"}};
    EXPECT_EQ(published_values(), before);
    EXPECT_NE(clear(), 0);
    EXPECT_EQ(published_values(), before);
    ASSERT_TRUE(restart());
    EXPECT_EQ(published_values(), before);
}

TEST_F(Defaults, MoreThanTheLimitStopsTheStart)
{
    std::string many;
    for (int i = 0; i < 61; i++)
        many += "P" + std::to_string(i) + "=x\n";
    write(vendor, "10-many.conf", many);
    exit_result r = run_to_exit({"--store", store_dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the defaults hold 61 parameters, more than the limit of 60"), std::string::npos) << r.err;
}

// An image's build tree belongs to the build user: --check-defaults --root
// looks at content and modes, not owners, and needs neither bus nor store.
TEST_F(Defaults, CheckDefaultsLooksAtATreeBeforeItIsPacked)
{
    const std::string tree = "/run/kestroval-test-image";
    ASSERT_EQ(std::system(("rm -rf " + tree + " && mkdir -p " + tree + vendor + " " + tree + admin).c_str()), 0);
    write(tree + vendor, "10-model.conf", "MODEL=K8\n");
    ASSERT_EQ(std::system(("chown -R " + std::to_string(sandbox::stclient.uid) + " " + tree).c_str()), 0);
    exit_result good = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.err, "");
    write(tree + admin, "20-bad.conf", "MODEL=K8\nBROKEN\n");
    write(tree + vendor, "30-bad.conf", "=K8\n");
    exit_result bad = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(bad.status, 1);
    // Each refused file is told, in the order the files are read.
    EXPECT_EQ(bad.err, "kestrovald: " + tree + admin + "/20-bad.conf, line 2: not of the form NAME=VALUE\n"
                       "kestrovald: " + tree + vendor + "/30-bad.conf, line 1: no NAME before \"=\"\n");
}

TEST_F(Defaults, ATreeWhosePathsDoNotFitIsRefusedNotTakenForEmpty)
{
    // The folders' paths under this root are longer than any the loader
    // holds; a cut path would name no folder and pass for no defaults.
    std::string tree = "/run/kestroval-test-image/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                       std::string(100, 'f');
    ASSERT_EQ(std::system(("rm -rf /run/kestroval-test-image && mkdir -p " + tree + vendor).c_str()), 0);
    write(tree + vendor, "10-bad.conf", "BROKEN\n");
    exit_result result = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::strerror(ENAMETOOLONG)), std::string::npos) << result.err;
}

} // namespace
