// SPDX-License-Identifier: LGPL-2.1-or-later
// Writing never touches the cache: values cached before a write are
// returned after it, even once the run-time directory shows the change,
// until kestroval_free.
//
// Needs kestroval_get and kestroval_free of the parameter table.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/bus_fixture.h"
#include "write/write_support.h"

namespace {

using namespace write_test;
using CacheAfterWrite = BusTest;

TEST_F(CacheAfterWrite, KeepsItsValuesUntilFree)
{
    sandbox::write_param("P", "old");
    sandbox::isolated([] {
        const char *cached = kestroval_get("P");
        ASSERT_NE(cached, nullptr);
        ASSERT_STREQ(cached, "old");

        auto params = request({{"P", "new"}});
        EXPECT_EQ(kestroval_set(params.data()), 0);
        EXPECT_EQ(kestroval_clear(), 0);
        // What the service might do to the directory after such a write.
        sandbox::write_param("P", "new");

        EXPECT_EQ(kestroval_get("P"), cached);
        EXPECT_STREQ(kestroval_get("P"), "old");
        kestroval_free();
        EXPECT_STREQ(kestroval_get("P"), "new");
    });
    EXPECT_EQ(seen_calls(*service), (std::vector{set_call({{"P", "new"}}), clear_call()}));
}

} // namespace
