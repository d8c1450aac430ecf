// SPDX-License-Identifier: LGPL-2.1-or-later
// The uncached reads keep no state, so many threads may read at once.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"

namespace {

// Reads stored parameters from eight threads at once and counts each wrong answer in one shared
// atomic. The parameters are written first; an isolated run then starts the threads, joins them,
// and checks that the count is zero and that the set of open descriptors is as it was before.
TEST_F(SandboxTest, EightThreadsReadAtOnce)
{
    sandbox::write_param("HWID", "7d4.1");
    sandbox::write_param("HWID-fixed", "1.2");
    sandbox::write_param("VURNNSKEY", "key");
    for (int i = 0; i < 8; i++)
        sandbox::write_param("P" + std::to_string(i), std::string(100 + i, static_cast<char>('a' + i)));

    sandbox::isolated([] {
        std::vector<int> fds_before = sandbox::open_fds();
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++) {
            threads.emplace_back([t, &wrong] {
                for (int i = 0; i < 500; i++) {
                    // For a given i the eight threads ask for eight different parameters: t = 3
                    // and i = 6 give P1, expected to be 101 times 'b'.
                    int p = (t + i) % 8;
                    char *value = kestroval_get_single(("P" + std::to_string(p)).c_str());
                    wrong += value == nullptr || std::string(value) != std::string(100 + p, static_cast<char>('a' + p));
                    std::free(value);
                    char *key = kestroval_get_single("VURNNSKEY");
                    wrong += key == nullptr || std::string(key) != "key";
                    std::free(key);
                    // HWID-fixed is expected to win over HWID: 1.2 reads as 0x102.
                    wrong += kestroval_get_hwid() != 0x102;
                    // errno is per thread, so clearing it here cannot disturb the other threads.
                    errno = 0;
                    wrong += kestroval_get_single("absent") != nullptr || errno != ENOENT;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(sandbox::open_fds(), fds_before);
    });
}

} // namespace
