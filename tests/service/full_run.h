// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's cases with a /run too small for what is published: a
// change is stored, and publishing it fails.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"

// /run on a tmpfs of 256 KiB (or run_size()), the store on a tmpfs of its
// own beside it.
class FullRun : public ServiceTest {
protected:
    virtual const char *run_size() const { return "256k"; }

    void populate() override
    {
        REQUIRE_USER_SWITCH();
        std::string options = std::string("size=") + run_size() + ",mode=0755";
        ASSERT_EQ(::mount("kestroval-small-run", "/run", "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()), 0)
            << std::strerror(errno);
        mounted_ = true;
        ASSERT_EQ(::mkdir(service_test::store_dir, 0700), 0);
        ASSERT_EQ(::mount("kestroval-test-store", service_test::store_dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700"), 0)
            << std::strerror(errno);
        sandbox::reset_param_dir();
        ServiceTest::populate();
    }

    void TearDown() override
    {
        ServiceTest::TearDown();
        bus.reset();
        // A program run whole goes on with the sandbox's own /run.
        if (mounted_) {
            ::umount2(service_test::store_dir, MNT_DETACH);
            ::umount2("/run", MNT_DETACH);
        }
    }

    std::vector<std::string> service_args() const override { return {"--max-value-bytes", "1000000"}; }

    bool mounted_ = false;
};
