// SPDX-License-Identifier: LGPL-2.1-or-later
// Names longer than the path buffer holds reach the reader only from a
// directory listing; they must be refused, never truncated into the name of
// another file.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "read/param_file.h"
#include "support/fixture.h"

namespace {

using PathBuffer = SandboxTest;

TEST_F(PathBuffer, LongestNameThatFitsIsRead)
{
    std::string name(76, 'L');
    sandbox::write_param(name, "fits");
    sandbox::isolated([&] {
        char *value = kestroval::param_file_read(name.c_str());
        ASSERT_NE(value, nullptr) << "errno " << errno;
        EXPECT_EQ(std::string(value), "fits");
        std::free(value);
    });
}

TEST_F(PathBuffer, LongerNamesAreEINVALEvenWhenTheFileExists)
{
    for (std::size_t length : {77, 78, 200, 255}) {
        std::string name(length, 'L');
        sandbox::write_param(name, "too long");
        // What a truncating reader would open instead.
        sandbox::write_param(name.substr(0, 76), "truncated");
        sandbox::isolated([&] {
            errno = 0;
            EXPECT_EQ(kestroval::param_file_read(name.c_str()), nullptr) << length;
            EXPECT_EQ(errno, EINVAL) << length;
        });
    }
}

} // namespace
