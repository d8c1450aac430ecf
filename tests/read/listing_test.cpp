// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval_get_all: which entries of the directory the table takes, and how
// a listing ends.
#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/observe.h"
#include "support/printing.h"

namespace {

// Three lengths on either side of two limits: 63 is too long for kestroval_get but is listed, 76
// is the longest name the listing takes, and 77 is left out.
const std::string name63(63, 'L');
const std::string name76(76, 'M');
const std::string name77(77, 'N');

// A directory with one entry of every kind the listing must tell apart.
class Listing : public SandboxTest {
protected:
    // Each value repeats at most the first 12 characters of its name, so a test can work out the
    // expected text from the name alone: "VURNNSKEY-daemon" holds "value of VURNNSKEY-da".
    void populate() override
    {
        for (const std::string &name : {std::string("A"), std::string("HWID"), std::string("VURNNSKEY"),
                                        std::string(".hidden"), name63, name76, name77,
                                        std::string("HWID-fixed"), std::string("A-fixed-B"),
                                        std::string("-fixed"), std::string("VURNNSKEY-daemon"),
                                        std::string("VURNNSKEY-other")})
            sandbox::write_param(name, "value of " + name.substr(0, 12));
        sandbox::write_param("SECRET", "value of SECRET", 0600);
        // The link target is relative, so LINK leads to the readable file A beside it. It is left
        // out of the table for being a link, not for being unreadable.
        ASSERT_EQ(::symlink("A", sandbox::param_path("LINK").c_str()), 0);
        ASSERT_EQ(::mkdir(sandbox::param_path("DIR").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(sandbox::param_path("PIPE").c_str(), 0644), 0);
    }
};

TEST_F(Listing, TakesRegularReadableFilesOfOrdinaryNames)
{
    REQUIRE_USER_SWITCH();
    // Running as nobody is what makes SECRET unreadable; root would get past its mode of 0600.
    sandbox::as_user(sandbox::nobody, [] {
        const kestroval_param *table = kestroval_get_all();
        ASSERT_NE(table, nullptr) << "errno " << errno;
        std::set<std::string> names;
        for (auto &[name, value] : sandbox::table_records(table)) {
            names.insert(name);
            // For HWID this also shows that the table holds the text of the HWID file itself, not
            // that of HWID-fixed.
            EXPECT_EQ(value, "value of " + name.substr(0, 12));
        }
        // Names the name rule refuses are still listed: the listing passes
        // directory entries as they are, up to what a path can hold.
        EXPECT_EQ(names, (std::set<std::string>{"A", "HWID", "VURNNSKEY", ".hidden", name63, name76}));
        // Complete: the same table again, without reading the directory.
        sandbox::open_counter opens;
        EXPECT_EQ(kestroval_get_all(), table);
        EXPECT_EQ(opens.total(), 0);
    });
}

// One name looked up in two states of the table, with both outcomes written in the form that
// lookup returns.
struct lookup_case {
    std::string name;
    std::string before; // what kestroval_get gives before any listing
    std::string after;  // and after a complete one
};

void PrintTo(const lookup_case &c, std::ostream *os)
{
    sandbox::print_bytes(c.name.substr(0, 20), os);
}

// Folds success and failure into one string, so a case can expect either with a plain comparison:
// the text itself, or "errno 2" for ENOENT on Linux. The text is not freed here, as it stays with
// the library.
std::string lookup(const std::string &name)
{
    errno = 0;
    const char *value = kestroval_get(name.c_str());
    return value != nullptr ? value : "errno " + std::to_string(errno);
}

const std::string enoent = "errno " + std::to_string(ENOENT);
const std::string einval = "errno " + std::to_string(EINVAL);

class ListingLookup : public Listing, public ::testing::WithParamInterface<lookup_case> {};

TEST_P(ListingLookup, BeforeAndAfterACompleteListing)
{
    REQUIRE_USER_SWITCH();
    const lookup_case &c = GetParam();
    // The two lookups run apart because a value read by the first would otherwise still be held
    // when the second asks. HWID-fixed shows the difference: its file is read before a listing,
    // but after a complete one a name outside the table is ENOENT, whether or not its file exists.
    // Names that break the name rule stay EINVAL both times, even .hidden, which the table does
    // contain.
    sandbox::as_user(sandbox::nobody, [&] { EXPECT_EQ(lookup(c.name), c.before); });
    sandbox::as_user(sandbox::nobody, [&] {
        ASSERT_NE(kestroval_get_all(), nullptr);
        EXPECT_EQ(lookup(c.name), c.after);
    });
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Entries, ListingLookup,
    ::testing::Values(
        lookup_case{"A", "value of A", "value of A"},
        lookup_case{"VURNNSKEY", "value of VURNNSKEY", "value of VURNNSKEY"},
        lookup_case{"HWID-fixed", "value of HWID-fixed", enoent},
        lookup_case{"A-fixed-B", "value of A-fixed-B", enoent},
        lookup_case{"-fixed", "value of -fixed", enoent},
        lookup_case{"VURNNSKEY-daemon", "value of VURNNSKEY-da", enoent},
        lookup_case{"LINK", "value of A", enoent},
        lookup_case{"DIR", "errno " + std::to_string(EIO), enoent},
        lookup_case{"SECRET", "errno " + std::to_string(EACCES), enoent},
        lookup_case{"ABSENT", enoent, enoent},
        lookup_case{".hidden", einval, einval},
        lookup_case{name63, einval, einval}));

// clang-format on
TEST_F(Listing, HwidLooksAtTheOverrideNotTheTable)
{
    // The table has a HWID record reading "value of HWID", yet the lookup must return the text of
    // the override file.
    sandbox::isolated([] {
        ASSERT_NE(kestroval_get_all(), nullptr);
        EXPECT_EQ(lookup("HWID"), "value of HWID-fixed");
    });
}

TEST_F(SandboxTest, ListingAsDaemonNeedsItsOwnKeyFile)
{
    REQUIRE_USER_SWITCH();
    sandbox::write_param("VURNNSKEY", "shared key");
    sandbox::write_param("P", "p");
    // For daemon the key comes from VURNNSKEY-daemon. While that file is missing the whole listing
    // fails, although P is readable and a shared key exists.
    sandbox::as_user(sandbox::daemon, [] {
        errno = 0;
        EXPECT_EQ(kestroval_get_all(), nullptr);
        EXPECT_EQ(errno, ENOENT);
    });
    sandbox::write_param("VURNNSKEY-daemon", "daemon key");
    sandbox::as_user(sandbox::daemon, [] {
        auto table = sandbox::table_records(kestroval_get_all());
        // The directory gives its entries in no fixed order, so the records are sorted before they
        // are compared. The key appears once, under its plain name and with the daemon's text.
        std::sort(table.begin(), table.end());
        EXPECT_EQ(table, (decltype(table){{"P", "p"}, {"VURNNSKEY", "daemon key"}}));
    });
}

TEST_F(SandboxTest, MissingDirectoryIsEIOAndLeavesTheTableOpen)
{
    sandbox::remove_param_dir();
    sandbox::isolated([] {
        errno = 0;
        EXPECT_EQ(kestroval_get_all(), nullptr);
        EXPECT_EQ(errno, EIO);
        // This miss must not be remembered either: the same name is found below, once the
        // directory and the file are back.
        EXPECT_EQ(lookup("P"), enoent);
        sandbox::reset_param_dir();
        sandbox::write_param("P", "p");
        EXPECT_EQ(lookup("P"), "p") << "the failed listing did not complete the table";
        auto table = sandbox::table_records(kestroval_get_all());
        EXPECT_EQ(table, (decltype(table){{"P", "p"}}));
    });
}

TEST_F(SandboxTest, EmptyDirectoryGivesAnEmptyCompleteTable)
{
    sandbox::isolated([] {
        const kestroval_param *table = kestroval_get_all();
        ASSERT_NE(table, nullptr);
        // An empty table is a valid pointer to the terminating record, which keeps it distinct
        // from the null of a failed listing.
        EXPECT_EQ(table[0].name, nullptr);
        EXPECT_EQ(table[0].value, nullptr);
        sandbox::write_param("P", "p");
        sandbox::write_param("HWID", "7d4.1");
        // Both files exist by now, but a complete table answers for the directory, so neither is
        // looked for on disk.
        EXPECT_EQ(lookup("P"), enoent);
        EXPECT_EQ(lookup("HWID"), enoent);
        EXPECT_EQ(kestroval_get_all(), table);
    });
}

// The names the directory gives, in its order, as the listing meets them.
std::vector<std::string> directory_order()
{
    // Only entries reported as DT_REG are kept. On a file system that leaves the type unknown the
    // result comes out short, and the caller's check for 70 names stops the test there.
    std::vector<std::string> names;
    DIR *dir = ::opendir(sandbox::param_dir);
    while (struct dirent *entry = ::readdir(dir))
        if (entry->d_type == DT_REG)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

TEST_F(SandboxTest, SeventyFilesFillSixtyOneRecordsAndRebuildEachTime)
{
    for (int i = 0; i < 70; i++)
        sandbox::write_param("F" + std::to_string(i), "value " + std::to_string(i));
    std::vector<std::string> order = directory_order();
    ASSERT_EQ(order.size(), 70u);

    sandbox::isolated([&] {
        // Of 70 files, 61 become records and the 62nd slot ends the table, which leaves 9 outside.
        // The records must follow directory order, so those 9 are order[61] to order[69].
        const kestroval_param *table = kestroval_get_all();
        ASSERT_NE(table, nullptr);
        auto listed = sandbox::table_records(table);
        ASSERT_EQ(listed.size(), 61u);
        EXPECT_EQ(table[61].name, nullptr) << "the 62nd record stays empty";
        for (std::size_t i = 0; i < listed.size(); i++)
            EXPECT_EQ(listed[i].first, order[i]) << "record " << i;

        // Incomplete, so every call reads the directory again.
        {
            sandbox::open_counter opens;
            table = kestroval_get_all();
            ASSERT_NE(table, nullptr);
            // One open for each record: the files that do not fit are not opened in vain.
            EXPECT_EQ(opens.total(), 61);
        }
        // The 9 left out are read on request, kept beside the table (the
        // same text again, no second read) and never enter it.
        for (std::size_t i = 61; i < order.size(); i++) {
            sandbox::open_counter opens(order[i].c_str());
            const char *value = kestroval_get(order[i].c_str());
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value, "value " + order[i].substr(1));
            // Both sides are const char pointers, so this compares addresses, not text: the second
            // call must return the very same buffer. The count of one open below covers both
            // calls.
            EXPECT_EQ(kestroval_get(order[i].c_str()), value);
            EXPECT_EQ(opens.named(), 1);
        }
        EXPECT_EQ(sandbox::table_records(table).size(), 61u);
        // They outlive a rebuild of the table, which cannot take them.
        const char *kept = kestroval_get(order[69].c_str());
        ASSERT_NE(kestroval_get_all(), nullptr);
        EXPECT_EQ(kestroval_get(order[69].c_str()), kept);
    });
}

TEST_F(SandboxTest, FailingDirectoryReadIsEIONotTheEnd)
{
    for (const char *name : {"A", "B", "C", "D"})
        sandbox::write_param(name, name);
    sandbox::isolated([] {
        std::vector<std::string> met;
        // The hook sees each name as it is read and returns 0 to let it pass or an error number to
        // make the read fail. Dot entries are not counted, so the failure comes at the third file,
        // with two already in met. readdir returns null for an error as well as for the end, and
        // the listing has to tell them apart.
        interpose::on_readdir([&](const char *name) {
            if (name == nullptr || name[0] == '.')
                return 0;
            if (met.size() == 2)
                return EIO;
            met.emplace_back(name);
            return 0;
        });
        errno = 0;
        EXPECT_EQ(kestroval_get_all(), nullptr);
        EXPECT_EQ(errno, EIO);
        // The hook refers to met and would fail the later listing too, so it is removed before
        // going on.
        interpose::on_readdir(nullptr);

        // What was listed stays in the table; the table is not complete.
        ASSERT_EQ(met.size(), 2u);
        {
            sandbox::open_counter opens;
            for (const std::string &name : met)
                EXPECT_EQ(lookup(name), name);
            // No file was opened, so both values came from the table that the failed listing left
            // behind.
            EXPECT_EQ(opens.total(), 0);
        }
        sandbox::write_param("E", "E");
        EXPECT_EQ(lookup("E"), "E");
        // Four files and the new E make five: the two records kept from the failed listing are not
        // entered twice.
        EXPECT_EQ(sandbox::table_records(kestroval_get_all()).size(), 5u);
    });
}

TEST_F(SandboxTest, FileVanishingDuringTheListingIsENOENT)
{
    for (const char *name : {"A", "GONE", "B"})
        sandbox::write_param(name, name);
    sandbox::isolated([] {
        // The file is removed after its name has been read but before the listing can open it.
        // Returning 0 still hands the name on, so the open is what fails.
        interpose::on_readdir([](const char *name) {
            if (name != nullptr && std::string(name) == "GONE")
                ::unlink(sandbox::param_path("GONE").c_str());
            return 0;
        });
        errno = 0;
        EXPECT_EQ(kestroval_get_all(), nullptr);
        EXPECT_EQ(errno, ENOENT);
        interpose::on_readdir(nullptr);
        // With GONE no longer in the directory, a new listing succeeds and holds just A and B.
        EXPECT_EQ(sandbox::table_records(kestroval_get_all()).size(), 2u);
    });
}

} // namespace
