// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/required.h"
#include "support/sandbox.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases touches nothing, so it needs no sandbox.
    if (!GTEST_FLAG_GET(list_tests)) {
        std::string why = sandbox::enter();
        if (!why.empty())
            std::fprintf(stderr, "sandbox unavailable, its cases %s: %s\n",
                         sandbox::required("sandbox") ? "fail" : "are skipped", why.c_str());
    }
    return RUN_ALL_TESTS();
}
