// SPDX-License-Identifier: LGPL-2.1-or-later
// A power cut at each outside call of a commit, and after it: the disk as
// the model of what was durable leaves it. A start on it finds exactly the
// state before or after the commit, and after a commit that reported
// success, the state after it.
#include <cstdio>

#include <gtest/gtest.h>

#include "commit_scenarios.h"
#include "disk_model.h"
#include "fault/engine.h"
#include "store.h"

namespace {

using namespace store_test;

class PowerLossTest : public ::testing::TestWithParam<commit_scenario> {};

// Starts a store on each image; returns how many held the state after.
int check_images(const std::set<disk_image> &images, const commit_scenario &s, expected_state e)
{
    int found_after = 0;
    for (const disk_image &image : images) {
        store_dir dir;
        write_image(dir.path(), image);
        if (expect_whole_state(dir, s, e) == s.after)
            ++found_after;
    }
    return found_after;
}

TEST_P(PowerLossTest, AStartOnWhatWasDurableFindsTheStateBeforeOrAfter)
{
    const commit_scenario &s = GetParam();
    store_dir dir;
    kestrovald::param_store st;
    prepare(dir, s, st);

    kestrovald::param_set next = make_set(s.after);
    disk_model model(dir.path());
    fault::observe(&model);
    arm(s, 0);
    int result = st.commit(next);
    fault::limit_writes(0);
    fault::observe(nullptr);
    ASSERT_EQ(result, 0);

    std::size_t images = 0;
    int after = 0;
    for (std::size_t i = 0; i < model.cuts().size(); ++i) {
        SCOPED_TRACE("power cut before point " + std::to_string(i + 1));
        images += model.cuts()[i].size();
        after += check_images(model.cuts()[i], s, expected_state::before_or_after);
    }
    {
        SCOPED_TRACE("power cut after the commit reported success");
        std::set<disk_image> last = model.possible_images();
        images += last.size();
        EXPECT_EQ(check_images(last, s, expected_state::after), static_cast<int>(last.size()));
    }
    std::printf("%s: %zu power-cut points, %zu disk images; the state after the commit in %d of "
                "the images before it returned\n",
                s.name, model.cuts().size() + 1, images, after);
}

// A commit failing at each point in turn, then the power going: what was
// reported as not written is not found after it either.
TEST_P(PowerLossTest, AFailedCommitIsNotFoundAfterACut)
{
    const commit_scenario &s = GetParam();
    long n = 1;
    std::size_t images = 0;
    for (;; ++n) {
        SCOPED_TRACE("failing point " + std::to_string(n));
        store_dir dir;
        kestrovald::param_store st;
        prepare(dir, s, st);
        kestrovald::param_set next = make_set(s.after);
        disk_model model(dir.path(), 1024, disk_model::cuts_kept::none);
        fault::observe(&model);
        arm(s, n);
        int result = st.commit(next);
        fault::point which;
        bool injected = fault::injected(&which);
        fault::arm(0);
        fault::observe(nullptr);
        if (!injected) {
            EXPECT_EQ(result, 0);
            break;
        }
        SCOPED_TRACE(std::string("failing ") + fault::name(which));
        ASSERT_LT(result, 0);
        std::set<disk_image> last = model.possible_images();
        images += last.size();
        check_images(last, s, expected_state::before);
    }
    std::printf("%s: %ld failing points, %zu disk images after them\n", s.name, n - 1, images);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PowerLossTest, ::testing::ValuesIn(commit_scenarios()),
                         [](const auto &row) { return case_name(row.param); });

} // namespace
