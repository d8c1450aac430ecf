// SPDX-License-Identifier: LGPL-2.1-or-later
// open() on a store whose current generation is damaged, with a leftover
// temporary file, while its calls fail, the process crashes, or the power
// goes: it never loses the good generation or the damaged file, and a
// start afterwards begins from the good one.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "disk_model.h"
#include "fault/engine.h"
#include "store.h"
#include "store_dir.h"

namespace {

using namespace store_test;

const state_map good_state{{"HWID", "0x1234:0x5678"}, {"serial", "SN-00042"}};
const std::string good_bytes = encoded(good_state, 1);
const std::string damaged_bytes = [] {
    std::string bytes = encoded({{"HWID", "0x1234:0x5678"}, {"serial", "SN-00043"}}, 2);
    bytes[30] ^= 4;
    return bytes;
}();

void make_damaged_store(const store_dir &dir)
{
    fault::arm(0);
    dir.write("state.0", good_bytes);
    dir.write("state.1", damaged_bytes);
    dir.write("state.1.tmp", "never committed");
}

// Nothing is lost: the good file is where it was, the damaged one under
// its name or set aside, and a start begins from the good one.
void expect_nothing_lost(const store_dir &dir)
{
    auto files = dir.contents();
    EXPECT_EQ(files["state.0"], good_bytes);
    int damaged = 0;
    for (const auto &[name, bytes] : files)
        if (bytes == damaged_bytes && name.rfind("state.1", 0) == 0)
            ++damaged;
    EXPECT_EQ(damaged, 1) << "the damaged file is lost or copied";
    kestrovald::param_store st;
    kestrovald::param_set state;
    EXPECT_EQ(st.open(dir.path().c_str(), state), 0);
    EXPECT_EQ(to_map(state), good_state);
}

TEST(RecoveryTest, FailingCallsLoseNothingAndLeaveNothing)
{
    long n = 1;
    int refused = 0;
    for (;; ++n) {
        SCOPED_TRACE("failing point " + std::to_string(n));
        store_dir dir;
        make_damaged_store(dir);
        int descriptors = open_descriptors();
        long allocations = fault::live_allocations();
        int result;
        bool injected;
        fault::point which;
        {
            kestrovald::param_store st;
            kestrovald::param_set state;
            fault::arm(n);
            result = st.open(dir.path().c_str(), state);
            injected = fault::injected(&which);
            fault::arm(0);
            // An unreadable file counts as damaged, so a failing call may
            // still end in a start from the good generation.
            if (result == 0) {
                EXPECT_EQ(to_map(state), good_state);
            }
        }
        EXPECT_EQ(open_descriptors(), descriptors);
        EXPECT_EQ(fault::live_allocations(), allocations);
        if (!injected) {
            EXPECT_EQ(result, 0);
            break;
        }
        if (result != 0)
            ++refused;
        SCOPED_TRACE(std::string("failing ") + fault::name(which));
        expect_nothing_lost(dir);
    }
    std::printf("%ld points failed in turn; open() refused at %d of them\n", n - 1, refused);
}

TEST(RecoveryTest, ACrashAtAnyPointLosesNothing)
{
    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("crash at point " + std::to_string(n));
        store_dir dir;
        make_damaged_store(dir);
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kestrovald::param_store st;
            kestrovald::param_set state;
            fault::arm(n, fault::action::crash);
            ::_exit(st.open(dir.path().c_str(), state) == 0 ? 0 : 1);
        }
        int status = fault::wait_for(child);
        if (!fault::crashed(status)) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        expect_nothing_lost(dir);
    }
    std::printf("%ld crash points\n", n - 1);
}

TEST(RecoveryTest, APowerCutAtAnyPointLosesNothing)
{
    store_dir dir;
    make_damaged_store(dir);
    disk_model model(dir.path());
    fault::observe(&model);
    kestrovald::param_store st;
    kestrovald::param_set state;
    int result = st.open(dir.path().c_str(), state);
    fault::observe(nullptr);
    ASSERT_EQ(result, 0);
    std::size_t images = 0;
    auto check = [&images](const std::set<disk_image> &cut) {
        for (const disk_image &image : cut) {
            store_dir d;
            write_image(d.path(), image);
            expect_nothing_lost(d);
            ++images;
        }
    };
    for (std::size_t i = 0; i < model.cuts().size(); ++i) {
        SCOPED_TRACE("power cut before point " + std::to_string(i + 1));
        check(model.cuts()[i]);
    }
    check(model.possible_images());
    std::printf("%zu power-cut points, %zu disk images\n", model.cuts().size() + 1, images);
}

} // namespace
