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

#include "service/conf_files_fixture.h"
#include "service/service_fixture.h"
#include "shared/bus_contract.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

constexpr char vendor[] = "/usr/lib/kestroval/defaults.d";
constexpr char admin[] = "/etc/kestroval/defaults.d";

using Defaults = ConfFilesTest;

TEST_F(Defaults, AreTheStateOfANewStoreAndComeBackWithAClear)
{
    write(vendor, "10-model.conf", "# the model's defaults\nMODEL=K8\nREGION=eu\nVURNNSKEY-keystore=factory key\n");
    write(vendor, "20-region.conf", "REGION=eu-north\n");
    ASSERT_TRUE(service.start(service_args()));
    std::map<std::string, std::string> defaults{
        {"MODEL", "K8"}, {"REGION", "eu-north"}, {"VURNNSKEY-keystore", "factory key"}};
    EXPECT_EQ(published_values(), defaults);
    EXPECT_EQ(published()["VURNNSKEY-keystore"], key_file("factory key", sandbox::keystore));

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
    // Run after the file is written: a tree around it.
    std::string shell = "";
    // Only owners break the rule: --check-defaults takes the tree.
    bool owners_only = false;
};

void PrintTo(const broken &b, std::ostream *os)
{
    *os << b.name;
}

class BrokenDefaults : public Defaults, public ::testing::WithParamInterface<broken> {
protected:
    static void breaks(const broken &b)
    {
        std::string path = std::string(vendor) + "/" + b.file;
        if (std::string(b.file) == ".") {
            ASSERT_EQ(::chmod(vendor, b.mode), 0);
        } else if (b.file[0] != '\0') {
            write(vendor, b.file, b.text, b.mode);
            ASSERT_EQ(::chown(path.c_str(), b.uid, b.uid), 0);
        }
        if (!b.shell.empty())
            ASSERT_EQ(std::system(b.shell.c_str()), 0) << b.shell;
    }
};

TEST_P(BrokenDefaults, StopTheStartNamingTheFileAndTheLine)
{
    const broken &b = GetParam();
    breaks(b);
    exit_result r = run_to_exit({"--store", store_dir, "--keep", "HWID"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("<3>kestrovald: " + b.message), std::string::npos) << r.err;
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
    // --check-defaults says the same of a tree, owners aside, without the
    // journal's prefix.
    exit_result check = run_to_exit({"--check-defaults"});
    bool owners_only = b.owners_only || (b.uid != 0 && b.message.find("owned") != std::string::npos);
    EXPECT_EQ(check.status, owners_only ? 0 : 1) << check.err;
}

// A clear reads the files afresh, under the rules of the start: broken
// since the start, they refuse it with MediaError naming what breaks a
// rule, and nothing changes.
TEST_P(BrokenDefaults, RefuseAClearNamingTheFileAndTheLine)
{
    const broken &b = GetParam();
    ASSERT_TRUE(service.start(service_args()));
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"B", "mine"}}), 0);
    const std::map<std::string, std::string> stored = stored_files();
    breaks(b);
    EXPECT_EQ(clear(), EIO);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"B", "mine"}, {"HWID", "7d4.1"}}));
    EXPECT_EQ(stored_files(), stored);
    std::string line = std::string("MediaError: ") + kestroval::bus::defaults_refused + b.message;
    std::string log = service_log_with(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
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
               std::string(vendor) + ": writable by others than root: refused"},
        broken{"a_byte_order_mark", "10-a.conf", "\xef\xbb\xbf" "A=1\n", 0644, 0,
               at + "10-a.conf, line 1: begins with a UTF-8 byte-order mark"},
        broken{"a_name_with_a_space", "10-a.conf", "A=1\n INDENT=1\n", 0644, 0,
               at + "10-a.conf, line 2: the name begins or ends with a space or a tab"},
        // Past what the limits could ever take, a file is not read on: the
        // bound follows from (60 + 16) values of 65536 bytes.
        broken{"a_file_past_the_bound", "10-a.conf", "#" + std::string(std::size_t{6} << 20, 'x') + "\n", 0644, 0,
               at + "10-a.conf: more than 5051136 bytes, the most a defaults file may hold"},
        // Every folder on the way from the root is judged.
        broken{"a_parent_owned_by_a_user", "", "", 0, 0,
               "/etc/kestroval: not owned by root: refused, with every defaults file below it",
               "chown " + std::to_string(sandbox::stclient.uid) + " /etc/kestroval", true},
        broken{"a_parent_writable_by_all", "", "", 0, 0,
               "/usr/lib/kestroval: writable by others than root: refused, with every defaults file below it",
               "chmod 1777 /usr/lib/kestroval"},
        // A link is followed only to a target that keeps the rule, and
        // through folders that keep it.
        broken{"a_link_through_a_users_folder", "", "", 0, 0,
               "/run/kestroval-test-user: not owned by root: refused (the target of " + at + "10-a.conf)",
               "mkdir -p /run/kestroval-test-user && echo A=1 >/run/kestroval-test-user/secret && "
               "chmod 600 /run/kestroval-test-user/secret && chown " + std::to_string(sandbox::stclient.uid) +
                   " /run/kestroval-test-user && ln -s /run/kestroval-test-user/secret " + at + "10-a.conf",
               true},
        broken{"a_link_to_a_group_writable_file", "", "", 0, 0,
               "/run/kestroval-test-link/a.conf: writable by others than root: refused (the target of " + at +
                   "10-a.conf)",
               "mkdir -p /run/kestroval-test-link && echo A=1 >/run/kestroval-test-link/a.conf && "
               "chmod 664 /run/kestroval-test-link/a.conf && ln -s ../../../../run/kestroval-test-link/a.conf " +
                   at + "10-a.conf"},
        // What stands at a listed name instead of a regular file is named.
        broken{"a_dangling_link", "", "", 0, 0,
               at + "10-a.conf: a dangling symbolic link: /usr/lib/kestroval/nowhere does not exist",
               "ln -s ../nowhere/a.conf " + at + "10-a.conf"},
        broken{"a_folder", "", "", 0, 0, at + "10-a.conf: a folder, not a regular file", "mkdir " + at + "10-a.conf"},
        broken{"a_fifo", "", "", 0, 0, at + "10-a.conf: a FIFO, not a regular file", "mkfifo " + at + "10-a.conf"},
        // Only a link whose text is exactly /dev/null masks.
        broken{"a_link_to_dev_null_by_another_text", "", "", 0, 0,
               "/dev/null: a character device, not a regular file (the target of " + at + "10-a.conf)",
               "ln -s /dev/../dev/null " + at + "10-a.conf"}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

// No group may write a defaults file, not even root's: the start and
// --check-defaults judge modes by one rule.
struct group_write {
    const char *name;
    gid_t gid;
    bool accepted;      // by the start
    bool tree_accepted; // by --check-defaults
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
                         ::testing::Values(group_write{"roots_group", 0, false, false},
                                           group_write{"another_group", sandbox::stclient.gid, false, false}),
                         [](const auto &row) { return std::string(row.param.name); });

// A clear that would leave more than the limit, the kept names beside the
// defaults (an image update that brought more defaults since the start),
// changes nothing, and its message names the defaults.
TEST_F(Defaults, AClearThatWouldPassTheLimitChangesNothing)
{
    const std::vector<std::string> args = {"--keep", "HWID", "--max-parameters", "2"};
    ASSERT_TRUE(service.start(args));
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"B", "mine"}}), 0);
    write(vendor, "10-model.conf", "MODEL=K8\nREGION=eu\n");
    const std::map<std::string, std::string> before{{"B", "mine"}, {"HWID", "7d4.1"}};
    const std::map<std::string, std::string> stored = stored_files();
    EXPECT_NE(clear(), 0);
    EXPECT_EQ(published_values(), before);
    EXPECT_EQ(stored_files(), stored);
    const std::string line = "TooManyParametersError: the defaults hold 2 parameters and the kept names (HWID) "
                             "1 more: 3, more than the limit of 2 (--max-parameters)";
    std::string log = service_log_with(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

// The start refuses defaults that, with the kept names, pass a limit:
// every clear would fail otherwise.
TEST_F(Defaults, DefaultsAndKeptNamesOverTheLimitStopTheStart)
{
    write(vendor, "10-model.conf", "MODEL=K8\nHWID=0.1\nVURNNSKEY-keystore=k\n");
    exit_result r = run_to_exit({"--store", store_dir, "--keep", "HWID", "--keep", "SERIAL", "--keep", "NOTE",
                                 "--max-parameters", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the defaults hold 2 parameters and the kept names (NOTE, SERIAL) 2 more: 4, more than "
                         "the limit of 3 (--max-parameters)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{}));
    r = run_to_exit({"--store", store_dir, "--keep", "VURNNSKEY-stclient", "--max-unlisted", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the defaults hold 1 key files and overrides and the kept names (VURNNSKEY-stclient) 1 more: 2, "
                         "more than the limit of 1 (--max-unlisted)"),
              std::string::npos)
        << r.err;
}

// A clear brings back the defaults as they are now, and a kept name that
// is also a default takes its default when it is not stored.
TEST_F(Defaults, AClearReadsTheDefaultsAfresh)
{
    write(vendor, "10-model.conf", "MODEL=K8\n");
    ASSERT_TRUE(service.start(service_args()));
    write(vendor, "10-model.conf", "MODEL=K9\nHWID=0.1\n");
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"HWID", "0.1"}, {"MODEL", "K9"}}));
    // Stored, the kept name keeps its own value.
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "mine"}}), 0);
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"HWID", "7d4.1"}, {"MODEL", "K9"}}));
}

// More than 128 files are refused in one line that gives their count.
TEST_F(Defaults, MoreThanTheMostFilesAreToldInOneLine)
{
    for (int i = 0; i < 150; i++)
        write(i % 2 == 0 ? vendor : admin, ("f" + std::to_string(i) + ".conf").c_str(), "");
    const std::string line = std::string(vendor) + " and " + admin +
                             " hold 150 defaults files, more than the 128 the service reads\n";
    exit_result r = run_to_exit({"--store", store_dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "<3>kestrovald: " + line);
    exit_result check = run_to_exit({"--check-defaults"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, "kestrovald: " + line);
}

// The service and --check-defaults follow links alike: a link that keeps
// the rule leads to its target, wherever the target is.
TEST_F(Defaults, ALinkIsFollowedToATargetThatKeepsTheRule)
{
    ASSERT_EQ(std::system("mkdir -p /run/kestroval-test-shared && echo MODEL=K8 >/run/kestroval-test-shared/model"),
              0);
    ASSERT_EQ(::symlink("/run/kestroval-test-shared/model", (std::string(admin) + "/10-model.conf").c_str()), 0);
    exit_result check = run_to_exit({"--check-defaults"});
    EXPECT_EQ(check.status, 0) << check.err;
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"MODEL", "K8"}}));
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
    // It says what it leaves to the device's start.
    EXPECT_NE(good.out.find("owners of the defaults files were not checked"), std::string::npos) << good.out;
    write(tree + admin, "20-bad.conf", "MODEL=K8\nBROKEN\n");
    write(tree + vendor, "30-bad.conf", "=K8\n");
    exit_result bad = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(bad.status, 1);
    // Each refused file is told, in the order the files are read.
    EXPECT_EQ(bad.err, "kestrovald: " + tree + admin + "/20-bad.conf, line 2: not of the form NAME=VALUE\n"
                       "kestrovald: " + tree + vendor + "/30-bad.conf, line 1: no NAME before \"=\"\n");
}

TEST_F(Defaults, ALongTreeIsReadNotTakenForEmpty)
{
    // The folders are opened one below the other, so a root of any length
    // is read whole.
    std::string tree = "/run/kestroval-test-image/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                       std::string(100, 'f');
    ASSERT_EQ(std::system(("rm -rf /run/kestroval-test-image && mkdir -p " + tree + vendor).c_str()), 0);
    write(tree + vendor, "10-bad.conf", "BROKEN\n");
    exit_result result = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(tree + vendor + "/10-bad.conf, line 1: not of the form NAME=VALUE"), std::string::npos)
        << result.err;
}

// An image's tree is judged as the image: a root that is not there is an
// error, and links resolve inside it, never on the build host.
TEST_F(Defaults, CheckDefaultsResolvesLinksInsideTheTree)
{
    const std::string tree = "/run/kestroval-test-image";
    exit_result missing = run_to_exit({"--check-defaults", "--root", tree + "-typo"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(tree + "-typo: cannot open the root of the defaults: " + std::strerror(ENOENT)),
              std::string::npos)
        << missing.err;

    // The host's file breaks a rule; the image's, of the same path, keeps it.
    ASSERT_EQ(std::system(("rm -rf " + tree + " && mkdir -p " + tree + vendor + " " + tree + admin + " " + tree +
                           "/run/kestroval-test-host && mkdir -p /run/kestroval-test-host && "
                           "echo BROKEN >/run/kestroval-test-host/a.conf && "
                           "echo A=1 >" + tree + "/run/kestroval-test-host/a.conf")
                              .c_str()),
              0);
    for (const char *target : {"/run/kestroval-test-host/a.conf", "../../../../../../../run/kestroval-test-host/a.conf"}) {
        SCOPED_TRACE(target);
        std::string link = tree + admin + "/10-a.conf";
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(target, link.c_str()), 0);
        exit_result r = run_to_exit({"--check-defaults", "--root", tree});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // A mask is its link's text: the tree has no /dev/null.
    ASSERT_EQ(::symlink("/dev/null", (tree + admin + "/20-masked.conf").c_str()), 0);
    write(tree + vendor, "20-masked.conf", "BROKEN\n");
    exit_result masked = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(masked.status, 0) << masked.err;
    // Without the image's file, the host's is not read in its place.
    ASSERT_EQ(::unlink((tree + "/run/kestroval-test-host/a.conf").c_str()), 0);
    exit_result absent = run_to_exit({"--check-defaults", "--root", tree});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err.find("BROKEN"), std::string::npos) << absent.err;
}

} // namespace
