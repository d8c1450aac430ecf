// SPDX-License-Identifier: LGPL-2.1-or-later
// Each outside call of the start failing in turn (the locks, the takeover of
// the folders and of the store's files, the store's reading, publishing),
// until a run reaches none: the start either gives up with status 1 and
// says why, leaving a store that the next start opens whole, or it serves,
// and the first request puts whatever it could not publish in place.
#include <cstdio>
#include <map>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "disk_model.h"
#include "robust_fixture.h"
#include "store_dir.h"
#include "support/sandbox.h"

namespace {

using namespace robustness;
using service_test::published;

const state_map stored{{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"VURNNSKEY-keystore", "secret"}};

// A device after a reboot on which someone changed what the service owns:
// its store with a slot readable by all and an unfinished commit's file, a
// run-time directory open to all with a stale file in it.
void prepare_device()
{
    reset_device();
    std::map<std::string, std::string> image{{"state.0", store_test::encoded(stored, 4)},
                                             {"state.1.tmp", "unfinished"}};
    store_test::write_image(service_test::store_dir, image);
    ASSERT_EQ(::chmod((std::string(service_test::store_dir) + "/state.0").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(sandbox::param_dir, 0777), 0);
    sandbox::write_param("STALE", "left over");
}

TEST_F(RobustnessTest, EveryFailureOfTheStartIsToldOrMadeGood)
{
    long points = 0;
    int refused = 0, served = 0;
    for (long nth = 1;; nth += step()) {
        SCOPED_TRACE("failure at call " + std::to_string(nth) + " of the start");
        prepare_device();
        if (HasFatalFailure())
            return;
        int exited = -1;
        bool ready;
        {
            faulty_daemon faulty(0, "fail", nth);
            ready = service.start_or_exit(service_args(), &exited);
        }
        std::map<long, request_report> reports;
        if (ready) {
            // The first request publishes everything: the state, and only it.
            EXPECT_EQ(service_test::set({{"PROBE", "next"}}), 0);
            state_map next = stored;
            next["PROBE"] = "next";
            EXPECT_EQ(published(), expected_files(next));
            EXPECT_EQ(service.stop(), 0);
            reports = read_reports();
            served++;
        } else {
            ASSERT_EQ(exited, 1) << service_test::service_log();
            // The options' failure is told as every option error is, with
            // no priority; the start's after them in the log's form.
            std::string log = service_test::service_log();
            EXPECT_TRUE(log.find("<3>kestrovald: ") != std::string::npos ||
                        log.rfind("kestrovald: --keep: out of memory\n", 0) == 0)
                << log;
            reports = read_reports();
            // What it left, the next start takes whole.
            EXPECT_EQ(stored_state(), stored);
            ASSERT_TRUE(service.start(service_args()));
            EXPECT_EQ(published(), expected_files(stored));
            EXPECT_EQ(service.stop(), 0);
            refused++;
        }
        ASSERT_EQ(reports.count(0), 1u) << "no report of the start";
        if (reports[0].injected == "-") {
            points = reports[0].reached;
            EXPECT_TRUE(ready);
            break;
        }
        if (HasFailure())
            break;
    }
    EXPECT_GT(points, 0);
    std::printf("the start: %ld outside calls; a failure refused the start %d times, was made good %d times\n",
                points, refused, served - 1);
}

} // namespace
