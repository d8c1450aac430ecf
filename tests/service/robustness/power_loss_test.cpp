// SPDX-License-Identifier: LGPL-2.1-or-later
// A power cut beneath the page cache at each outside call of a request: the
// store's model of the disk, in the daemon's test build, records the disks
// each cut could leave (data not fsynced lost or kept, a rename kept only
// once its directory is fsynced). The shipped daemon, started on each after
// a reboot (an empty /run), finds the state before or after the request,
// publishes exactly it and serves; on a disk of after the reply, the state
// after.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "disk_model.h"
#include "robust_fixture.h"
#include "support/sandbox.h"

namespace {

using namespace robustness;
using service_test::published;
using store_test::disk_image;

struct recorded_cuts {
    long points = 0;
    std::set<disk_image> cut;  // before each call of the request
    std::set<disk_image> done; // once it was over
};

// Reads what the test build wrote (see fault_control.cpp).
recorded_cuts read_cuts()
{
    recorded_cuts out;
    std::ifstream in(report_path() + ".images", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    auto line = [&] {
        std::size_t end = text.find('\n', at);
        std::string l = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        return l;
    };
    std::istringstream(line()).ignore(7) >> out.points;
    while (at < text.size()) {
        std::istringstream head(line());
        std::string section;
        std::size_t files = 0;
        head >> section >> files;
        disk_image image;
        for (std::size_t i = 0; i < files; i++) {
            std::istringstream entry(line());
            std::string name;
            std::size_t size = 0;
            entry >> name >> size;
            image[name] = text.substr(at, size);
            at += size;
        }
        (section == "done" ? out.done : out.cut).insert(image);
    }
    return out;
}

class PowerLossTest : public RobustnessTest, public ::testing::WithParamInterface<scenario> {};

// Boots the device on image: the store as the disk kept it, /run empty.
// Returns the state the store held.
state_map boot_on(const disk_image &image, const std::vector<std::string> &args, service_test::daemon &service)
{
    reset_device();
    sandbox::remove_param_dir();
    store_test::write_image(service_test::store_dir, image);
    state_map stored = stored_state();
    EXPECT_TRUE(service.start(args));
    EXPECT_EQ(published(), expected_files(stored));
    EXPECT_EQ(staged_files(), std::vector<std::string>{});
    EXPECT_EQ(service_test::set({{"PROBE", "after the cut"}}), 0);
    state_map probed = stored;
    probed["PROBE"] = "after the cut";
    EXPECT_EQ(published(), expected_files(probed));
    EXPECT_EQ(service.stop(), 0);
    return stored;
}

TEST_P(PowerLossTest, ABootOnWhatWasDurableFindsTheStateBeforeOrAfter)
{
    const scenario &s = GetParam();
    reset_device();
    {
        faulty_daemon faulty(2, "cut", 0);
        ASSERT_TRUE(service.start(service_args()));
        ASSERT_EQ(service_test::set(records_of(s.before)), 0);
        ASSERT_EQ(send(s), 0);
        // A third request, changing nothing, makes the test build write
        // down the disks.
        ASSERT_EQ(service_test::set({{"HWID", s.before.at("HWID")}}), 0);
        EXPECT_EQ(service.stop(), 0);
    }
    recorded_cuts cuts = read_cuts();
    ASSERT_GT(cuts.points, 0);
    ASSERT_FALSE(cuts.cut.empty());
    ASSERT_FALSE(cuts.done.empty());

    int after = 0;
    for (const disk_image &image : cuts.cut) {
        SCOPED_TRACE("a disk a cut during the request could leave: " + ::testing::PrintToString(image));
        state_map stored = boot_on(image, service_args(), service);
        EXPECT_TRUE(stored == s.before || stored == s.after) << ::testing::PrintToString(stored);
        after += stored == s.after;
        if (HasFailure())
            return;
    }
    for (const disk_image &image : cuts.done) {
        SCOPED_TRACE("a disk a cut after the reply could leave: " + ::testing::PrintToString(image));
        EXPECT_EQ(boot_on(image, service_args(), service), s.after);
    }
    std::printf("%s: %ld power-cut points, %zu distinct disks (%d with the state after), %zu after the "
                "reply\n",
                s.name, cuts.points, cuts.cut.size(), after, cuts.done.size());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PowerLossTest, ::testing::ValuesIn(scenarios()),
                         [](const auto &row) { return case_name(row.param); });

} // namespace
