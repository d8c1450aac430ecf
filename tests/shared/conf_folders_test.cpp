// SPDX-License-Identifier: LGPL-2.1-or-later
// The reader of a pair of configuration folders, over a scratch tree of
// whoever runs it, with owners not checked: which files it hands on, in
// which order and from which folder, what masks a file, and what it
// refuses (too many files, a file past the bound, a link out of the tree).
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shared/conf_folders.h"

namespace {

using kestroval::conf_problem;

// One file as the reader handed it on. Path and bytes are copied into strings, so the checks made
// after the read do not lean on the pointers the callback was given.
struct taken {
    std::string path;
    std::string bytes;
    // Lets a test compare the whole list in one EXPECT_EQ, so a wrong order fails just as a wrong
    // path or content does.
    bool operator==(const taken &other) const = default;
};

// GoogleTest finds this by the argument's type. The bytes go through PrintToString, so a newline
// in a file shows as an escape in a failure message.
void PrintTo(const taken &t, std::ostream *os)
{
    *os << t.path << ": " << ::testing::PrintToString(t.bytes);
}

// A copy of one refusal. Which fields carry meaning depends on the problem: too_many is checked
// with count, limit and both folders, dangling with the place where the link broke off in other.
struct refused {
    conf_problem problem;
    std::string path;
    std::string other;
    std::size_t count;
    std::size_t limit;
};

// Everything one read produced. Both callbacks append to the same object, so files and refusals
// each keep the order in which they were reported.
struct outcome {
    int result;
    std::vector<taken> files;
    std::vector<refused> refusals;
};

class ConfFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's in place.
        char scratch[] = "/tmp/conf_folders_XXXXXX";
        ASSERT_NE(::mkdtemp(scratch), nullptr);
        root_ = scratch;
        // Parents stand before their children, since mkdir makes one level at a time. There is no
        // /dev here, which the tests of links to /dev/null rely on.
        for (const char *dir : {"/usr", "/usr/lib", "/usr/lib/kestroval", "/usr/lib/kestroval/test.d", "/etc",
                                "/etc/kestroval", "/etc/kestroval/test.d", "/data"})
            ASSERT_EQ(::mkdir((root_ + dir).c_str(), 0755), 0) << dir;
    }

    // Removes whatever root_ names at that moment, so a test that changes root_ has to put it back
    // before it ends.
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0); }

    // A file below the root, of exactly these bytes.
    void write(const std::string &path, const std::string &bytes, mode_t mode = 0644)
    {
        // O_EXCL makes a second write to the same path fail the test instead of quietly changing a
        // file set up earlier.
        int fd = ::open((root_ + path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The mode is set after the open because the umask would cut bits from a mode given to
        // open: with umask 022, 0664 would become 0644 and the file would no longer be refused.
        ASSERT_EQ(::fchmod(fd, mode), 0);
        ::close(fd);
    }

    // The target is stored as given, without the scratch root in front, so that an absolute target
    // shows how the reader resolves it.
    void link(const std::string &path, const char *target)
    {
        ASSERT_EQ(::symlink(target, (root_ + path).c_str()), 0) << path;
    }

    outcome read(std::size_t bound = 4096, std::size_t most_files = 128)
    {
        kestroval::conf_folders pair{root_.c_str(), "test.d", false, bound, most_files};
        outcome out;
        out.result = kestroval::read_conf_folders(
            pair,
            [](void *context, const kestroval::conf_refusal &r) noexcept {
                // The lambdas capture nothing and reach the outcome through the context pointer,
                // which is the &out passed as the last argument.
                static_cast<outcome *>(context)->refusals.push_back({r.problem, r.path, r.other, r.count, r.limit});
            },
            [](void *context, const kestroval::conf_file &f) noexcept {
                static_cast<outcome *>(context)->files.push_back({f.path, std::string(f.bytes, f.size)});
                return 0;
            },
            &out);
        return out;
    }

    std::string root_;
};

// Both start and end with a slash: root_ goes in front and a bare file name behind. A refusal that
// names the folder itself has no slash at the end.
constexpr char vendor[] = "/usr/lib/kestroval/test.d/";
constexpr char admin[] = "/etc/kestroval/test.d/";

TEST_F(ConfFolders, MergesBothFoldersInNameOrderTheAdministratorsFileWinning)
{
    write(std::string(vendor) + "10-a.conf", "A=1\n");
    write(std::string(vendor) + "20-b.conf", "B=image\n");
    write(std::string(vendor) + "30-c.conf", "C=masked\n");
    write(std::string(vendor) + "40-d.conf", "D=1\n");
    write(std::string(vendor) + "50-e.txt", "not a .conf\n");
    write(std::string(vendor) + ".hidden.conf", "hidden\n");
    write(std::string(admin) + "20-b.conf", "B=admin\n");
    // An empty file is no mask: it is still handed on, with no bytes.
    write(std::string(admin) + "05-z.conf", "");
    // A mask by its text alone: the tree has no /dev/null.
    link(std::string(admin) + "30-c.conf", "/dev/null");
    // Any other link, absolute too, is followed inside the root.
    write("/data/real.conf", "D=linked\n");
    // The file is reported under the link's own path, with the content of the target, and it hides
    // the vendor's 40-d.conf.
    link(std::string(admin) + "40-d.conf", "/data/real.conf");
    outcome out = read();
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.refusals.empty());
    EXPECT_EQ(out.files, (std::vector<taken>{
                             {root_ + admin + "05-z.conf", ""},
                             {root_ + vendor + "10-a.conf", "A=1\n"},
                             {root_ + admin + "20-b.conf", "B=admin\n"},
                             {root_ + admin + "40-d.conf", "D=linked\n"},
                         }));
}

TEST_F(ConfFolders, ALinkToDevNullByAnotherTextIsFollowedInsideTheRoot)
{
    write(std::string(vendor) + "10-a.conf", "A=1\n");
    // Only the exact text /dev/null masks. This one is followed and stops at the missing /dev
    // below the root, and the vendor's file of that name is not taken in its place.
    link(std::string(admin) + "10-a.conf", "/dev/../dev/null");
    outcome out = read();
    EXPECT_EQ(out.result, -EINVAL);
    EXPECT_TRUE(out.files.empty());
    ASSERT_EQ(out.refusals.size(), 1u);
    EXPECT_EQ(out.refusals[0].problem, conf_problem::dangling);
    EXPECT_EQ(out.refusals[0].path, root_ + admin + "10-a.conf");
    EXPECT_EQ(out.refusals[0].other, root_ + "/dev");
}

TEST_F(ConfFolders, RefusesMoreFilesThanTheLimitInOneRefusal)
{
    // The same name in both folders counts once.
    for (const char *name : {"1.conf", "2.conf", "3.conf"})
        write(std::string(vendor) + name, "");
    write(std::string(admin) + "3.conf", "");
    // Four files but three names, which is exactly the limit.
    EXPECT_EQ(read(4096, 3).result, 0);
    // One past the limit.
    write(std::string(admin) + "4.conf", "");
    outcome out = read(4096, 3);
    EXPECT_EQ(out.result, -EINVAL);
    EXPECT_TRUE(out.files.empty());
    ASSERT_EQ(out.refusals.size(), 1u);
    EXPECT_EQ(out.refusals[0].problem, conf_problem::too_many);
    EXPECT_EQ(out.refusals[0].count, 4u);
    EXPECT_EQ(out.refusals[0].limit, 3u);
    EXPECT_EQ(out.refusals[0].path, root_ + "/usr/lib/kestroval/test.d");
    EXPECT_EQ(out.refusals[0].other, root_ + "/etc/kestroval/test.d");
}

TEST_F(ConfFolders, RefusesAFilePastTheBoundAndReadsTheOthers)
{
    // Four bytes meet the bound of 4 and pass, five do not. The third file is short enough and is
    // refused for its mode, 0664. The refusals come in name order.
    write(std::string(vendor) + "1.conf", "1234");
    write(std::string(vendor) + "2.conf", "12345");
    write(std::string(vendor) + "3.conf", "123", 0664);
    outcome out = read(4);
    EXPECT_EQ(out.result, -EINVAL);
    EXPECT_EQ(out.files, (std::vector<taken>{{root_ + vendor + "1.conf", "1234"}}));
    ASSERT_EQ(out.refusals.size(), 2u);
    EXPECT_EQ(out.refusals[0].problem, conf_problem::too_big);
    EXPECT_EQ(out.refusals[0].path, root_ + vendor + "2.conf");
    EXPECT_EQ(out.refusals[0].limit, 4u);
    EXPECT_EQ(out.refusals[1].problem, conf_problem::refused);
    EXPECT_EQ(out.refusals[1].path, root_ + vendor + "3.conf");
}

TEST_F(ConfFolders, AMissingRootIsAnError)
{
    root_ += "/missing";
    outcome out = read();
    EXPECT_EQ(out.result, -ENOENT);
    ASSERT_EQ(out.refusals.size(), 1u);
    EXPECT_EQ(out.refusals[0].problem, conf_problem::root_unopened);
    // Takes off the 8 characters of "/missing", so that TearDown removes the real tree.
    root_.erase(root_.size() - 8);
}

} // namespace
