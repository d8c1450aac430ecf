// SPDX-License-Identifier: LGPL-2.1-or-later
// Writing through the library to the real service, and reading back what it
// published.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "service/service_fixture.h"

namespace {

using namespace service_test;

// Copies the library's answer and frees it, as the caller owns the buffer. Null becomes a text
// with errno's reason, so a failed comparison shows why the read failed.
std::string get_single(const char *name)
{
    char *value = kestroval_get_single(name);
    if (value == nullptr)
        return "(null, " + std::string(std::strerror(errno)) + ")";
    std::string text = value;
    std::free(value);
    return text;
}

using RoundTrip = ServiceTest;

TEST_F(RoundTrip, SetIsSeenByTheNextRead)
{
    ASSERT_EQ(set({{"MODEL", "Kestrel 8"}, {"HWID", "7d4.1"}}), 0);
    EXPECT_EQ(get_single("MODEL"), "Kestrel 8");
    // The digits before the dot are hexadecimal and move up eight bits, those after it fill the
    // low byte: 0x7d4 becomes 0x7d400, and with 1 it is 0x7d401.
    EXPECT_EQ(kestroval_get_hwid(), (0x7d4u << 8) | 1u);
    EXPECT_EQ(published(), (directory{{"HWID", public_file("7d4.1")}, {"MODEL", public_file("Kestrel 8")}}));

    // Names MODEL alone: HWID must survive, since a set merges into the state and does not replace
    // it.
    ASSERT_EQ(set({{"MODEL", "Kestrel 9"}}), 0);
    EXPECT_EQ(get_single("MODEL"), "Kestrel 9");
    EXPECT_EQ(get_single("HWID"), "7d4.1");
}

TEST_F(RoundTrip, AddRefusesAnExistingNameAndStoresNothing)
{
    ASSERT_EQ(set({{"MODEL", "Kestrel 8"}}), 0);
    // The new name comes before the existing one, so storing record by record would leave SERIAL
    // behind. The later add of SERIAL alone succeeds because nothing was kept.
    EXPECT_EQ(add({{"SERIAL", "K8-1"}, {"MODEL", "Kestrel 9"}}), EEXIST);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"MODEL", "Kestrel 8"}}));
    EXPECT_EQ(add({{"SERIAL", "K8-1"}}), 0);
    EXPECT_EQ(get_single("SERIAL"), "K8-1");
}

TEST_F(RoundTrip, ClearKeepsOnlyTheKeptNames)
{
    // HWID-fixed begins with the kept name and must still go: names to keep are matched whole, not
    // as prefixes.
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"HWID-fixed", "1.2"}, {"VURNNSKEY", "k"}}), 0);
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published(), (directory{{"HWID", public_file("7d4.1")}}));
    // Clearing what is clear changes nothing and succeeds.
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published(), (directory{{"HWID", public_file("7d4.1")}}));
}

class KeepingTwo : public ServiceTest {
protected:
    std::vector<std::string> service_args() const override
    {
        // ABSENT is not set by the case, so a kept name without a value must neither fail the
        // clear nor appear as a file.
        return {"--keep", "HWID", "--keep", "SERIAL", "--keep", "ABSENT"};
    }
};

TEST_F(KeepingTwo, ClearKeepsEveryKeptNameThereIs)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"SERIAL", "K8-1"}, {"MODEL", "K8"}, {"SERIAL-fixed", "x"}}), 0);
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published(), (directory{{"HWID", public_file("7d4.1")}, {"SERIAL", public_file("K8-1")}}));
}

TEST_F(RoundTrip, TheLaterOfTwoRecordsOfOneNameWins)
{
    ASSERT_EQ(set({{"A", "first"}, {"B", "b"}, {"A", "second"}}), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"A", "second"}, {"B", "b"}}));
}

TEST_F(RoundTrip, AnEmptyRequestChangesNothingAndSucceeds)
{
    ASSERT_EQ(set({{"A", "a"}}), 0);
    // The store's files are compared too, since a needless rewrite of the store would not show in
    // the published values.
    std::map<std::string, std::string> store = stored_files();
    ASSERT_EQ(set({}), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"A", "a"}}));
    EXPECT_EQ(stored_files(), store);
}

TEST_F(RoundTrip, AnEmptyValueIsAValue)
{
    ASSERT_EQ(set({{"EMPTY", ""}}), 0);
    // An empty value is an empty file, not a missing one; get_single would give its "(null" text
    // if the library took it for absent.
    EXPECT_EQ(published(), (directory{{"EMPTY", public_file("")}}));
    EXPECT_EQ(get_single("EMPTY"), "");
}

TEST_F(RoundTrip, ValuesArePublishedByteForByte)
{
    // Newlines in a row, a tab, quotes, a dollar sign, a backslash and a two-byte UTF-8 letter:
    // any trimming, escaping or expansion on the way would change the text.
    const std::string odd = "line 1\nline 2\n\n\t 'quotes' \"double\" $HOME \\ \xc3\xbc";
    ASSERT_EQ(set({{"ODD", odd}, {"name with spaces", "x"}, {"a.b-c_d", "y"}}), 0);
    EXPECT_EQ(get_single("ODD"), odd);
    EXPECT_EQ(get_single("name with spaces"), "x");
    EXPECT_EQ(get_single("a.b-c_d"), "y");
}

// A request with a bad record changes nothing, however many good records
// come before it.
struct bad_request {
    const char *what;
    records params;
};

class Refused : public ServiceTest, public ::testing::WithParamInterface<bad_request> {};

TEST_P(Refused, InvalidParameterChangesNothing)
{
    // Gives the refused request a state to damage; two of the cases try to overwrite KEPT before
    // their bad record.
    ASSERT_EQ(set({{"KEPT", "before"}}), 0);
    directory before = published();
    std::map<std::string, std::string> store = stored_files();
    EXPECT_EQ(set(GetParam().params), EINVAL);
    EXPECT_EQ(published(), before);
    EXPECT_EQ(stored_files(), store);
}

// The bad record stands first in some cases and last in others. The last two are one past the
// limits, 63 and 65537 bytes, where LimitsOfOneRecordAreInclusive shows 62 and 65536 accepted.
INSTANTIATE_TEST_SUITE_P(
    Records, Refused,
    ::testing::Values(
        bad_request{"hidden", {{"GOOD", "1"}, {".hidden", "x"}}},
        bad_request{"slash", {{"a/b", "x"}, {"GOOD", "1"}}},
        bad_request{"empty", {{"GOOD", "1"}, {"", "x"}}},
        bad_request{"dotdot", {{"..", "x"}}},
        bad_request{"name_63", {{"KEPT", "after"}, {std::string(63, 'n'), "x"}}},
        bad_request{"value_over", {{"KEPT", "after"}, {"BIG", std::string(65537, 'v')}}}),
    [](const auto &param_info) { return std::string(param_info.param.what); });

TEST_F(RoundTrip, LimitsOfOneRecordAreInclusive)
{
    // Both limits are met in one record, so neither may be lowered by the other's length.
    ASSERT_EQ(set({{std::string(62, 'n'), std::string(65536, 'v')}}), 0);
    EXPECT_EQ(get_single(std::string(62, 'n').c_str()), std::string(65536, 'v'));
}

} // namespace
