// SPDX-License-Identifier: LGPL-2.1-or-later
// Without a service to answer, every writing function fails with ECOMM
// after its own checks of the request, and leaves no descriptor behind.
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/interpose.h"
#include "support/param_service.h"
#include "support/system_bus.h"
#include "write/write_support.h"

namespace {

using namespace write_test;

enum class situation { no_bus, bus_stopped, no_service, service_stopped, caller_refused };

const char *name_of(situation s)
{
    switch (s) {
    // clang-format off
    case situation::no_bus: return "no system bus at all";
    case situation::bus_stopped: return "the bus stopped after the service started";
    case situation::no_service: return "a bus where nobody owns the service's name";
    case situation::service_stopped: return "a bus whose service has stopped";
    case situation::caller_refused: return "a bus that refuses the caller";
    }
    // clang-format on
    return "?";
}

void PrintTo(situation s, std::ostream *os)
{
    *os << name_of(s);
}

void expect_ecomm_from_all_three()
{
    std::vector<int> before = sandbox::open_fds();
    auto params = request({{"NEW", "v"}});
    for (int i = 0; i < 20; i++) {
        errno = 0;
        EXPECT_EQ(kestroval_set(params.data()), ECOMM);
        EXPECT_EQ(errno, ECOMM);
        errno = 0;
        EXPECT_EQ(kestroval_add(params.data()), ECOMM);
        EXPECT_EQ(errno, ECOMM);
        errno = 0;
        EXPECT_EQ(kestroval_clear(), ECOMM);
        EXPECT_EQ(errno, ECOMM);
    }
    EXPECT_EQ(sandbox::open_fds(), before);
}

class NoService : public SandboxTest, public ::testing::WithParamInterface<situation> {};

TEST_P(NoService, AllThreeAreECOMM)
{
    situation s = GetParam();
    if (s == situation::caller_refused)
        REQUIRE_USER_SWITCH();
    std::optional<sandbox::system_bus> bus;
    std::optional<sandbox::param_service> service;
    if (s != situation::no_bus) {
        bus.emplace();
        ASSERT_TRUE(bus->started());
    }
    if (s == situation::bus_stopped || s == situation::service_stopped || s == situation::caller_refused) {
        service.emplace(*bus);
        ASSERT_TRUE(service->started());
    }
    if (s == situation::bus_stopped)
        bus->stop();
    if (s == situation::service_stopped)
        service->stop();

    if (s == situation::caller_refused) {
        // The daemon refuses a uid that its user database does not know;
        // opening succeeds, the call fails.
        sandbox::as_user(sandbox::unknown, expect_ecomm_from_all_three);
        EXPECT_TRUE(seen_calls(*service).empty());
    } else {
        sandbox::isolated(expect_ecomm_from_all_three);
    }
}

INSTANTIATE_TEST_SUITE_P(Situations, NoService,
    ::testing::Values(situation::no_bus, situation::bus_stopped, situation::no_service,
                      situation::service_stopped, situation::caller_refused));

// The request's own checks come first: with no bus, they still decide.
TEST_F(SandboxTest, ChecksOfTheRequestComeBeforeTheBus)
{
    sandbox::write_param("OLD", "there");
    sandbox::isolated([] {
        auto existing = request({{"OLD", "v"}});
        auto null_value = request({{"NEW", nullptr}});
        EXPECT_EQ(kestroval_set(nullptr), EINVAL);
        EXPECT_EQ(kestroval_add(nullptr), EINVAL);
        EXPECT_EQ(kestroval_add(null_value.data()), EINVAL);
        EXPECT_EQ(kestroval_add(existing.data()), EEXIST);
        EXPECT_EQ(errno, EEXIST);
    });
}

// A request that cannot be built is not sent, so nothing is waited for:
// not even on a bus that takes the connection and never answers, where
// finishing the handshake would wait for sd-bus's own time-out.
TEST_F(SandboxTest, RequestThatCannotBeBuiltIsNotWaitedFor)
{
    ASSERT_TRUE(::mkdir("/run/dbus", 0755) == 0 || errno == EEXIST);
    ::unlink(sandbox::system_bus_socket);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, sandbox::system_bus_socket);
    ASSERT_EQ(::bind(listener, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);

    sandbox::isolated([] {
        auto not_utf8 = request({{"\xff", "v"}});
        int waits = 0;
        interpose::on_poll([&] { waits++; });
        EXPECT_EQ(kestroval_set(not_utf8.data()), ECOMM);
        interpose::on_poll(nullptr);
        EXPECT_EQ(waits, 0);
    });
    ::close(listener);
}

} // namespace
