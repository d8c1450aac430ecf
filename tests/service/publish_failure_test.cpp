// SPDX-License-Identifier: LGPL-2.1-or-later
// A change that is stored but cannot be published (a full /run): the
// caller hears MediaError, the store holds the change, and the run-time
// directory catches up with the next request or the next start.
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "service/full_run.h"
#include "service/service_fixture.h"

namespace {

using namespace service_test;

TEST_F(FullRun, StoredButNotPublishedIsAMediaErrorThatCatchesUp)
{
    ASSERT_EQ(set({{"SMALL", "s"}}), 0);
    std::map<std::string, std::string> store = stored_files();
    const std::string big(400 * 1024, 'b');
    EXPECT_EQ(set({{"BIG", big}, {"SMALL", "changed"}}), EIO);
    // The store took the change: it was committed before publishing.
    EXPECT_NE(stored_files(), store);
    EXPECT_EQ(published().count("BIG"), 0u);
    std::string log = service_log_with("stored, but not published");
    EXPECT_NE(log.find("stored, but not published"), std::string::npos) << log;

    // Room again: the next request, whatever it asks, publishes everything.
    ASSERT_EQ(::mount("kestroval-small-run", "/run", "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=4m"), 0)
        << std::strerror(errno);
    EXPECT_EQ(set({}), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"BIG", big}, {"SMALL", "changed"}}));
}

TEST_F(FullRun, TheNextStartPublishesWhatWasStored)
{
    const std::string big(400 * 1024, 'b');
    EXPECT_EQ(set({{"BIG", big}}), EIO);
    EXPECT_EQ(service.stop(), 0);
    ASSERT_EQ(::mount("kestroval-small-run", "/run", "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=4m"), 0)
        << std::strerror(errno);
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"BIG", big}}));
}

} // namespace
