// SPDX-License-Identifier: LGPL-2.1-or-later
// Cases of the service's configuration files (the defaults, the
// declarations): /usr/lib and /etc writable in the sandbox alone, both
// defaults folders made, and the service started by the case itself.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/sandbox.h"

class ConfFilesTest : public ServiceTest {
protected:
    bool start_service() const override { return false; }

    void prepare() override
    {
        usr_.emplace("/usr/lib");
        etc_.emplace("/etc");
        ASSERT_EQ(usr_->failure(), "");
        ASSERT_EQ(etc_->failure(), "");
        ASSERT_EQ(std::system("mkdir -p /usr/lib/kestroval/defaults.d /etc/kestroval/defaults.d"), 0);
    }

    void TearDown() override
    {
        ServiceTest::TearDown();
        etc_.reset();
        usr_.reset();
    }

    static void write(const std::string &dir, const char *name, const std::string &text, mode_t mode = 0644)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    std::optional<sandbox::writable_overlay> usr_, etc_;
};
