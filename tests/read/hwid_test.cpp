// SPDX-License-Identifier: LGPL-2.1-or-later
// Decoding of the hardware identifier, through the shipped object.
#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/printing.h"

namespace {

// Each case pairs the raw bytes of a HWID file with the number they must decode to: the
// hexadecimal part before the dot shifted left by 8, or'ed with the part after it, so "7d4.1"
// gives 0x7d401. The parts may reach 0xffff and 0xff; one digit too many or trailing text makes
// the whole result 0.
struct hwid_case {
    std::string value;
    std::uint32_t number;
};

// GoogleTest finds this overload through the namespace of hwid_case; it has to be declared before
// the cases are instantiated.
void PrintTo(const hwid_case &c, std::ostream *os)
{
    *os << "HWID ";
    sandbox::print_bytes(c.value, os);
}

class HwidDecoding : public SandboxTest, public ::testing::WithParamInterface<hwid_case> {};

TEST_P(HwidDecoding, GivesTheNumberAndLeavesErrnoAlone)
{
    const hwid_case &c = GetParam();
    sandbox::write_param("HWID", c.value);
    sandbox::isolated([&] {
        // A value that does not decode is no error of its own: the error
        // number stays as it was, whatever the conversion met on the way.
        errno = 12345;
        // A 24-digit value overflows a conversion such as strtoul, which then sets ERANGE; the
        // check below catches it if that leaks out.
        EXPECT_EQ(kestroval_get_hwid(), c.number);
        EXPECT_EQ(errno, 12345);
    });
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, HwidDecoding,
    ::testing::Values(
        hwid_case{"7d4.1", (0x7d4u << 8) | 0x1},
        hwid_case{"7D4", 0x7d4u << 8},
        hwid_case{"0x7d4.0x1", (0x7d4u << 8) | 0x1},
        hwid_case{"0X10.0XF", 0x100f},
        hwid_case{"7d4.", 0x7d4u << 8},
        hwid_case{" 7d4.1", (0x7d4u << 8) | 0x1},
        hwid_case{"\t\n7d4", 0x7d4u << 8},
        hwid_case{"+7d4.+1", (0x7d4u << 8) | 0x1},
        hwid_case{".5", 0x5},
        hwid_case{"", 0},
        hwid_case{"0", 0},
        // limits
        hwid_case{"ffff.ff", 0xffffff},
        hwid_case{"ffff", 0xffff00},
        hwid_case{"10000", 0},
        hwid_case{"fffff", 0},
        hwid_case{"fffff.0", 0},
        hwid_case{"0.ff", 0xff},
        hwid_case{"0.100", 0},
        hwid_case{"7d4.1ab", 0},
        hwid_case{"-1", 0},
        hwid_case{"1.-1", 0},
        hwid_case{"ffffffffffffffffffffffff", 0},
        hwid_case{"1.ffffffffffffffffffffffff", 0},
        // other forms
        hwid_case{"7d4.1\n", 0},
        hwid_case{"7d4\n", 0},
        hwid_case{"7d4-1", 0},
        hwid_case{"7d4.1x", 0},
        hwid_case{"7d4 ", 0},
        hwid_case{"g", 0},
        hwid_case{"1.2.3", 0},
        hwid_case{std::string("7d4\0.1", 6), 0x7d4u << 8}));
// clang-format on

TEST_F(SandboxTest, HwidReadFailureIsZeroWithTheReadsErrno)
{
    // Zero is also what a file holding "0" gives, so only errno tells a failed read from a real
    // value.
    sandbox::isolated([] {
        errno = 0;
        EXPECT_EQ(kestroval_get_hwid(), 0u);
        EXPECT_EQ(errno, ENOENT);
    });
    REQUIRE_USER_SWITCH();
    // Mode 0600 keeps the file from nobody, while root would read it regardless; hence the change
    // of user.
    sandbox::write_param("HWID", "7d4.1", 0600);
    sandbox::as_user(sandbox::nobody, [] {
        errno = 0;
        EXPECT_EQ(kestroval_get_hwid(), 0u);
        EXPECT_EQ(errno, EACCES);
    });
}

} // namespace
