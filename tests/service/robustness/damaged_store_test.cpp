// SPDX-License-Identifier: LGPL-2.1-or-later
// A damaged store at the start of the shipped daemon: it starts from the
// newest good generation, publishes that and logs the damaged file, which
// its next commit writes over when a torn commit could have left it, and
// which it keeps aside otherwise; with no good generation it refuses to start (exit 1, a message
// that says where to read how to recover) and leaves every file as it was.
// The store's own cases go through every length and bit; these rows take a
// few of each kind through the real program.
#include <cerrno>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "disk_model.h"
#include "robust_fixture.h"
#include "store_dir.h"

namespace {

using namespace robustness;
using service_test::published;

const state_map previous_state{{"HWID", "hwid-previous"}, {"MODEL", "K8"}};
const state_map current_state{{"HWID", "hwid-current"}, {"MODEL", "K9"}};
const std::string previous_bytes = store_test::encoded(previous_state, 1);
const std::string current_bytes = store_test::encoded(current_state, 2);

std::string flipped(std::string bytes, std::size_t bit)
{
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}

std::string path(const char *name)
{
    return std::string(service_test::store_dir) + "/" + name;
}

void write(const char *name, const std::string &bytes)
{
    std::map<std::string, std::string> image{{name, bytes}};
    store_test::write_image(service_test::store_dir, image);
}

struct damage {
    const char *name;
    std::string current; // state.1; "<dir>" for a directory, "<none>" for none
    bool previous_good;  // state.0 holds the previous generation, or garbage
    bool torn = false;   // as a cut commit leaves it: written over, not set aside
};

void PrintTo(const damage &d, std::ostream *os)
{
    *os << d.name;
}

void prepare_store(const damage &d)
{
    reset_device();
    write("state.0", d.previous_good ? previous_bytes : previous_bytes.substr(3));
    if (d.current == "<dir>")
        ASSERT_EQ(::mkdir(path("state.1").c_str(), 0700), 0);
    else if (d.current != "<none>")
        write("state.1", d.current);
}

class DamagedStore : public RobustnessTest, public ::testing::WithParamInterface<damage> {};

TEST_P(DamagedStore, StartsFromTheNewestGoodGenerationOrRefusesAndChangesNothing)
{
    const damage &d = GetParam();
    prepare_store(d);
    std::map<std::string, std::string> before = service_test::stored_files();
    if (!d.previous_good) {
        service_test::exit_result out = service_test::run_to_exit({"--store", service_test::store_dir});
        EXPECT_EQ(out.status, 1);
        EXPECT_NE(out.err.find("no good generation"), std::string::npos) << out.err;
        EXPECT_NE(out.err.find("RECOVERY in kestrovald(8)"), std::string::npos) << out.err;
        EXPECT_EQ(service_test::stored_files(), before);
        EXPECT_EQ(published(), service_test::directory{});
        return;
    }
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published(), expected_files(previous_state));
    std::map<std::string, std::string> after = service_test::stored_files();
    EXPECT_EQ(after.at("state.0"), previous_bytes);
    if (d.torn) {
        // Left where it is, for the next commit to write over, and logged.
        EXPECT_EQ(after, (std::map<std::string, std::string>{{"state.0", previous_bytes}, {"state.1", d.current}}));
        EXPECT_NE(service_test::service_log().find("state.1 is damaged"), std::string::npos)
            << service_test::service_log();
    } else if (d.current != "<none>") {
        // Kept aside under a name of its own, byte for byte, and logged.
        std::string kept;
        for (const auto &[name, bytes] : after)
            if (name.rfind("state.1.damaged-", 0) == 0)
                kept = name;
        ASSERT_NE(kept, "") << ::testing::PrintToString(after);
        if (d.current != "<dir>") {
            EXPECT_EQ(after.at(kept), d.current);
        }
        EXPECT_NE(service_test::service_log().find("state.1 is damaged"), std::string::npos)
            << service_test::service_log();
    }
    // It goes on serving, and what it set aside stays.
    ASSERT_EQ(service_test::set({{"MODEL", "K10"}}), 0);
    state_map next = previous_state;
    next["MODEL"] = "K10";
    EXPECT_EQ(published(), expected_files(next));
    EXPECT_EQ(service.stop(), 0);
    EXPECT_EQ(stored_state(), next);
    if (d.torn) {
        EXPECT_EQ(service_test::stored_files().size(), 2u) << "a torn slot leaves a file behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedStore,
    ::testing::Values(damage{"current_truncated", current_bytes.substr(0, current_bytes.size() / 2), true, true},
                      damage{"current_one_bit_flipped", flipped(current_bytes, 8 * 20 + 3), true, true},
                      damage{"current_checksum_flipped", flipped(current_bytes, 8 * current_bytes.size() - 1), true,
                             true},
                      damage{"current_of_an_unknown_version", flipped(current_bytes, 8 * 8 + 1), true},
                      damage{"current_empty", "", true, true},
                      damage{"current_missing", "<none>", true},
                      damage{"current_a_directory", "<dir>", true},
                      damage{"both_damaged", current_bytes.substr(1), false},
                      damage{"previous_damaged_current_empty", "", false}),
    [](const auto &row) { return std::string(row.param.name); });

// A start that gives up after it changed something says what it changed:
// here state.1, a symbolic link, was set aside before a directory in the
// place of a temporary file stopped it.
TEST_F(RobustnessTest, AStartThatGivesUpSaysWhatItDid)
{
    reset_device();
    write("state.0", previous_bytes);
    ASSERT_EQ(::symlink("/nowhere", path("state.1").c_str()), 0);
    ASSERT_EQ(::mkdir(path("state.0.tmp").c_str(), 0700), 0);
    service_test::exit_result out = service_test::run_to_exit({"--store", service_test::store_dir});
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find("cannot remove " + path("state.0.tmp")), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("it set aside state.1 as state.1.damaged-"), std::string::npos) << out.err;
    EXPECT_EQ(out.err.find("nothing was changed"), std::string::npos) << out.err;
    EXPECT_EQ(out.err.find("nothing in it was changed"), std::string::npos) << out.err;
}

// No commit writes the largest generation: the request that would is
// answered MediaError, and the store stays as it was.
TEST_F(RobustnessTest, TheCommitThatWouldWrapTheGenerationIsRefused)
{
    reset_device();
    write("state.0", store_test::encoded(previous_state, UINT64_MAX - 1));
    ASSERT_TRUE(service.start(service_args()));
    std::map<std::string, std::string> before = service_test::stored_files();
    EXPECT_EQ(service_test::set({{"MODEL", "K10"}}), EIO);
    EXPECT_EQ(service_test::stored_files(), before);
    EXPECT_EQ(published(), expected_files(previous_state));
    const std::string line = "MediaError: the store's generation number is at its largest";
    std::string log = service_test::service_log_with(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

} // namespace
