// SPDX-License-Identifier: LGPL-2.1-or-later
// The writing functions keep no state: threads may write at once, and many
// calls, successful or not, leave no descriptor open.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/bus_fixture.h"
#include "write/write_support.h"

namespace {

using namespace write_test;
using sandbox::service_answer;
using Writers = BusTest;

// Failures inside the threads are counted in one atomic and judged after the join. The service's
// record of calls then shows whether any request was lost, mixed with another or reordered within
// its thread.
TEST_F(Writers, EightThreadsWriteAtOnce)
{
    constexpr int threads = 8;
    constexpr int rounds = 25;
    sandbox::isolated([&] {
        std::atomic<int> wrong{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; t++) {
            writers.emplace_back([t, &wrong] {
                std::string name = "T" + std::to_string(t);
                for (int i = 0; i < rounds; i++) {
                    std::string value = std::to_string(i);
                    // The request holds only pointers into name and value, so both strings must
                    // outlive the call that reads them.
                    auto params = request({{name.c_str(), value.c_str()}});
                    // A stale errno is planted so that the next line proves a successful set
                    // resets it to 0. Without it, a call that left errno alone would pass too.
                    errno = EHOSTDOWN;
                    wrong += kestroval_set(params.data()) != 0 || errno != 0;
                }
            });
        }
        // The threads hold a reference to wrong, and destroying a thread that is still joinable
        // ends the process, so all are joined before the count is read.
        for (std::thread &writer : writers)
            writer.join();
        EXPECT_EQ(wrong.load(), 0);
    });

    // Every call arrived whole, each thread's in the order it made them.
    std::vector<sandbox::service_call> calls = service->calls();
    ASSERT_EQ(calls.size(), std::size_t{threads * rounds});
    // next[t] is the value expected from thread t's next call. Calls of different threads may
    // interleave freely, but a thread's third call must carry "2".
    std::vector<int> next(threads, 0);
    for (const sandbox::service_call &call : calls) {
        ASSERT_EQ(call.params.size(), 1u) << ::testing::PrintToString(call);
        const auto &[name, value] = call.params[0];
        ASSERT_EQ(name.size(), 2u);
        // One digit is read, "T3" giving 3, so this and the length check above hold only for up to
        // ten threads.
        int t = name[1] - '0';
        ASSERT_TRUE(name[0] == 'T' && t >= 0 && t < threads) << name;
        EXPECT_EQ(value, std::to_string(next[t]++)) << name;
    }
}

// The functions that keep no state, all at once: reads of files and of the
// hardware identifier beside writes, adds and clears.
TEST_F(Writers, ReadersAndWritersAtOnce)
{
    // Read back below as 0x7d401: 0x7d4 shifted left by eight bits, plus 1.
    sandbox::write_param("HWID", "7d4.1");
    sandbox::write_param("OLD", "there");
    sandbox::isolated([] {
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++) {
            threads.emplace_back([t, &wrong] {
                std::string name = "N" + std::to_string(t);
                auto fresh = request({{name.c_str(), "v"}});
                auto existing = request({{"OLD", "v"}});
                for (int i = 0; i < 20; i++) {
                    // Adding t starts neighbouring threads on different operations. Twenty rounds
                    // give each thread four turns at each of the five cases.
                    switch ((t + i) % 5) {
                    case 0: {
                        char *value = kestroval_get_single("OLD");
                        wrong += value == nullptr || std::string(value) != "there";
                        std::free(value);
                        break;
                    }
                    // clang-format off
                    case 1: wrong += kestroval_get_hwid() != 0x7d401; break;
                    case 2: wrong += kestroval_set(fresh.data()) != 0; break;
                    // OLD exists, so this add fails before anything is sent and is missing from
                    // the service's count.
                    case 3: wrong += kestroval_add(existing.data()) != EEXIST || errno != EEXIST; break;
                    // Usually runs right after case 3, whose EEXIST is still in errno, so clear
                    // has to reset it.
                    case 4: wrong += kestroval_clear() != 0 || errno != 0; break;
                    }
                    // clang-format on
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    });
    // set and clear four times each per thread reach the service.
    EXPECT_EQ(service->calls().size(), 8u * 8);
}

TEST_F(Writers, ManyCallsLeaveNoDescriptorOpen)
{
    sandbox::write_param("OLD", "there");
    const char *media = "com.vurn.KestrovalParameters1.MediaError";
    sandbox::isolated([&] {
        std::vector<int> before = sandbox::open_fds();
        auto params = request({{"NEW", "v"}});
        auto existing = request({{"OLD", "v"}});
        auto not_utf8 = request({{"\xff", "v"}});
        for (const service_answer &answer : {service_answer::success(), service_answer::error(media),
                                             service_answer::unexpected_reply()}) {
            service->answer_with(answer);
            for (int i = 0; i < 50; i++) {
                // These three results differ with the answer set above, so they are not checked;
                // only the descriptors they leave matter here.
                kestroval_set(params.data());
                kestroval_add(params.data());
                kestroval_clear();
                // This call and the next fail before sending, which covers the early exits and
                // adds nothing to the total of 600 below.
                EXPECT_EQ(kestroval_add(existing.data()), EEXIST);
                EXPECT_EQ(kestroval_set(not_utf8.data()), ECOMM);
            }
        }
        EXPECT_EQ(sandbox::open_fds(), before);
    });
    // set, clear, and add's two calls (AddParameters, then SetParameters).
    EXPECT_EQ(service->calls().size(), 3u * 50 * 4);
}

} // namespace
