// SPDX-License-Identifier: LGPL-2.1-or-later
// Who may write: root and the members of group kestroval, checked twice,
// by the shipped bus policy and by the service itself. A refused caller
// changes nothing.
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/isolate.h"

namespace {

using namespace service_test;

// Checks who may change parameters, by making the same set and clear calls under different logins
// and comparing the return codes, the published files and the stored files. expect_access holds
// the shared checks; the suites feed it a login paired with the expected answer. The fixtures vary
// one layer at a time: the bus configuration is replaced, or the service's writers group is
// widened, so that each refusal is seen on its own. HWID and MODEL must be set before
// expect_access runs. The last tests cover introspection and ownership of the bus name.
struct caller {
    const sandbox::user *who;
    bool may_write;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case names the login instead of
// dumping the bytes of the struct.
void PrintTo(const caller &c, std::ostream *os)
{
    *os << c.who->login;
}

// The checks of one caller against a service that is already in use.
void expect_access(const caller &c)
{
    // Both snapshots are taken before the first call, because a refused caller is judged by
    // comparing the state after both calls with them.
    directory before = published();
    std::map<std::string, std::string> store = stored_files();
    int from_set = as_logged_in(*c.who, [] { return set({{"MODEL", "written"}, {"NEW", "new"}}); });
    int from_clear = as_logged_in(*c.who, [] { return clear(); });
    if (c.may_write) {
        EXPECT_EQ(from_set, 0);
        EXPECT_EQ(from_clear, 0);
        // The clear runs after the set, so neither MODEL nor NEW may be left; that the set worked
        // shows only in its return code.
        EXPECT_EQ(published(), (directory{{"HWID", public_file("7d4.1")}}));
    } else {
        // AccessDenied is no error of the service's own: ECOMM for both.
        EXPECT_EQ(from_set, ECOMM);
        EXPECT_EQ(from_clear, ECOMM);
        EXPECT_EQ(published(), before);
        EXPECT_EQ(stored_files(), store);
    }
}

class Access : public ServiceTest, public ::testing::WithParamInterface<caller> {};

TEST_P(Access, OnTheDevicesOwnBus)
{
    // MODEL gives a clear something to remove: if a refused caller's clear got through, MODEL
    // would be gone and the comparison with the snapshot would fail.
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    expect_access(GetParam());
}

// The login becomes the test's name suffix, so logins within one suite must differ and hold only
// characters that GoogleTest allows in names.
INSTANTIATE_TEST_SUITE_P(Callers, Access,
                         ::testing::Values(caller{&sandbox::root, true}, caller{&sandbox::writer, true},
                                           caller{&sandbox::nobody, false}, caller{&sandbox::daemon, false},
                                           caller{&sandbox::keystore, false}),
                         [](const auto &param_info) { return std::string(param_info.param.who->login); });

// Without the policy (a bus that lets everyone call), the service's own
// check refuses alone.
class OwnCheck : public ServiceTest, public ::testing::WithParamInterface<caller> {
protected:
    const char *bus_config() const override { return nullptr; }
};

TEST_P(OwnCheck, RefusesWithoutThePolicy)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    expect_access(GetParam());
    if (!GetParam().may_write) {
        std::string uid = std::to_string(GetParam().who->uid);
        for (const char *method : {"SetParameters", "ClearDevice"}) {
            std::string line = "<5>kestrovald: uid " + uid + ": " + method + ": org.freedesktop.DBus.Error.AccessDenied";
            // The log line is written after the reply, so the log is polled for it; a single read
            // could come too early.
            std::string log = service_log_with(line);
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, OwnCheck,
                         ::testing::Values(caller{&sandbox::root, true}, caller{&sandbox::writer, true},
                                           caller{&sandbox::nobody, false}, caller{&sandbox::stclient, false}),
                         [](const auto &param_info) { return std::string(param_info.param.who->login); });

// With a service that would let nobody's group write, the policy refuses
// alone: the call never reaches the service.
class PolicyAlone : public ServiceTest {
protected:
    std::vector<std::string> service_args() const override { return {"--keep", "HWID", "--writers-group", "nogroup"}; }
};

TEST_F(PolicyAlone, RefusesWhatTheServiceWouldAllow)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    expect_access({&sandbox::nobody, false});
    // A refusal by the service would be logged with the caller's uid, as OwnCheck expects, and
    // 65534 is the uid of nobody.
    EXPECT_EQ(service_log().find("uid 65534"), std::string::npos) << service_log();
}

TEST_F(ServiceTest, EverybodyMayIntrospect)
{
    int status = sandbox::forked(&sandbox::nobody, [] {
        sd_bus *connection = nullptr;
        sd_bus_message *reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_open_system(&connection), 0);
        int r = sd_bus_call_method(connection, "com.vurn.KestrovalParameters1", "/com/vurn/KestrovalParameters1",
                                   "org.freedesktop.DBus.Introspectable", "Introspect", &error, &reply, "");
        EXPECT_GE(r, 0) << (error.message != nullptr ? error.message : "");
        const char *xml = nullptr;
        if (r >= 0 && sd_bus_message_read(reply, "s", &xml) >= 0) {
            // xml points into the reply, so it may be used only until the reply is unreferenced
            // below.
            std::string text = xml;
            EXPECT_NE(text.find("<method name=\"SetParameters\">"), std::string::npos) << text;
            EXPECT_NE(text.find("<arg type=\"a{ss}\" direction=\"in\"/>"), std::string::npos) << text;
            EXPECT_NE(text.find("<method name=\"ClearDevice\">"), std::string::npos) << text;
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(connection);
        return 0;
    });
    EXPECT_EQ(status, 0);
}

class NameOwner : public ServiceTest {
protected:
    // The name has to be free: with the service holding it, even root's request would fail.
    bool start_service() const override { return false; }
};

TEST_F(NameOwner, OnlyRootMayOwnTheName)
{
    auto request_name = [] {
        sd_bus *connection = nullptr;
        EXPECT_GE(sd_bus_open_system(&connection), 0);
        int r = sd_bus_request_name(connection, "com.vurn.KestrovalParameters1", 0);
        sd_bus_flush_close_unref(connection);
        // The result travels as an exit status, so a refusal by the bus becomes 13, another error
        // 1 and success 0; a failed connection is thus not taken for a refusal.
        return r == -EACCES ? 13 : r < 0 ? 1 : 0;
    };
    EXPECT_EQ(sandbox::forked(&sandbox::writer, request_name), 13);
    EXPECT_EQ(sandbox::forked(&sandbox::nobody, request_name), 13);
    EXPECT_EQ(sandbox::forked(&sandbox::root, request_name), 0);
}

} // namespace
