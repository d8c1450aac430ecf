// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval_set: the request reaches the service as it was given, on a
// connection of its own.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/bus_fixture.h"
#include "write/write_support.h"

namespace {

using namespace write_test;
using Set = BusTest;

TEST_F(Set, SendsTheRecordsInOrder)
{
    sandbox::isolated([] {
        auto params = request({{"MODEL", "Kestrel 7"}, {"B", nullptr}, {"A", "line\n"}, {"EMPTY", ""}});
        EXPECT_EQ(kestroval_set(params.data()), 0);
    });
    // A null value is sent as the empty text.
    EXPECT_EQ(seen_calls(*service),
              std::vector{set_call({{"MODEL", "Kestrel 7"}, {"B", ""}, {"A", "line\n"}, {"EMPTY", ""}})});
}

TEST_F(Set, LeavesNamesToTheService)
{
    REQUIRE_USER_SWITCH();
    const std::string too_long(63, 'n');
    // Neither the name rule nor the key parameter's redirection applies:
    // as "daemon", "VURNNSKEY" is still sent as "VURNNSKEY".
    sandbox::as_user(sandbox::daemon, [&] {
        auto params = request({{"", "empty"}, {".hidden", "1"}, {"a/b", "2"}, {too_long.c_str(), "3"},
                               {"VURNNSKEY", "key"}, {"HWID", "1.2"}});
        EXPECT_EQ(kestroval_set(params.data()), 0);
    });
    EXPECT_EQ(seen_calls(*service), std::vector{set_call({{"", "empty"}, {".hidden", "1"}, {"a/b", "2"},
                                                          {too_long, "3"}, {"VURNNSKEY", "key"},
                                                          {"HWID", "1.2"}})});
}

TEST_F(Set, EmptyRequestIsSentAsAnEmptyDictionary)
{
    // kestroval_add of an empty request has nothing to test and behaves
    // exactly the same.
    for (auto fn : {kestroval_set, kestroval_add}) {
        sandbox::isolated([&] {
            auto params = request({});
            service->answer_with(sandbox::service_answer::success());
            EXPECT_EQ(fn(params.data()), 0);
            service->answer_with(sandbox::service_answer::error("com.vurn.KestrovalParameters1.MediaError"));
            EXPECT_EQ(fn(params.data()), EIO);
            EXPECT_EQ(errno, EIO);
        });
    }
    std::vector<seen_call> expected(2, set_call({}));
    for (int i = 0; i < 2; i++)
        for (const seen_call &call : add_calls_without_add({}))
            expected.push_back(call);
    EXPECT_EQ(seen_calls(*service), expected);
}

TEST_F(Set, RecordsAfterTheEndingRecordAreNotSent)
{
    sandbox::isolated([] {
        const kestroval_param params[] = {{"A", "1"}, {nullptr, "ignored"}, {"B", "2"}, {nullptr, nullptr}};
        EXPECT_EQ(kestroval_set(params), 0);
    });
    EXPECT_EQ(seen_calls(*service), std::vector{set_call({{"A", "1"}})});
}

TEST_F(Set, NullRequestIsEINVALAndSendsNothing)
{
    sandbox::isolated([] {
        for (auto fn : {kestroval_set, kestroval_add}) {
            errno = 0;
            EXPECT_EQ(fn(nullptr), EINVAL);
            EXPECT_EQ(errno, EINVAL);
        }
    });
    EXPECT_TRUE(seen_calls(*service).empty());
}

TEST_F(Set, TextThatIsNotUtf8IsECOMMAndSendsNothing)
{
    // D-Bus strings are UTF-8; the request cannot be built.
    sandbox::isolated([] {
        for (auto params : {request({{"OK", "1"}, {"\xff", "name"}}), request({{"OK", "1"}, {"V", "\xc3("}})}) {
            EXPECT_EQ(kestroval_set(params.data()), ECOMM);
            EXPECT_EQ(errno, ECOMM);
        }
        auto params = request({{"AFTER", "1"}});
        EXPECT_EQ(kestroval_set(params.data()), 0);
    });
    EXPECT_EQ(seen_calls(*service), std::vector{set_call({{"AFTER", "1"}})});
}

TEST_F(Set, EveryCallHasAConnectionOfItsOwn)
{
    sandbox::isolated([] {
        auto params = request({{"A", "1"}});
        EXPECT_EQ(kestroval_set(params.data()), 0);
        EXPECT_EQ(kestroval_clear(), 0);
        EXPECT_EQ(kestroval_add(params.data()), 0);
        EXPECT_EQ(kestroval_set(params.data()), 0);
    });
    // add's AddParameters, answered UnknownMethod, and its SetParameters
    // after it are two calls of their own too.
    std::vector<sandbox::service_call> calls = service->calls();
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 0; i < calls.size(); i++)
        for (std::size_t j = 0; j < i; j++)
            EXPECT_NE(calls[i].sender, calls[j].sender) << "calls " << j << " and " << i;
}

} // namespace
