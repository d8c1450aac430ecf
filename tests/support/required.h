// SPDX-License-Identifier: LGPL-2.1-or-later
// What a run of the suite must have. A case that cannot run without the
// sandbox, a switch of users or exact heap figures is skipped when its
// program is run by hand; where the run names the need in
// KESTROVAL_TESTS_REQUIRE (a comma-separated list of "sandbox",
// "user-switch" and "heap"), as the test presets do, the case fails
// instead and says what is missing, so that a run cannot pass by skipping.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace sandbox {

// Whether KESTROVAL_TESTS_REQUIRE names need.
bool required(std::string_view need);

// The failure's text for want of need, which why explains.
std::string missing(std::string_view need, std::string_view why);

} // namespace sandbox

// Ends the current case for want of need, explained by why: a fatal failure
// where the run requires it, a skip otherwise. Only in a function that
// returns nothing, as GTEST_SKIP.
#define SKIP_OR_FAIL_WITHOUT(need, why)                                        \
    do {                                                                       \
        const std::string why_missing_ = (why);                                \
        if (::sandbox::required(need))                                         \
            GTEST_FAIL() << ::sandbox::missing(need, why_missing_);            \
        GTEST_SKIP() << why_missing_;                                          \
    } while (0)
