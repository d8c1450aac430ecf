// SPDX-License-Identifier: LGPL-2.1-or-later
// Bad peers against the shipped daemon on a private bus: calls of the wrong
// shape, callers that leave before the reply, requests at the bus's message
// limit, names and values at and past every limit, and a flood of refused
// calls from an ordinary user. The daemon answers each as it should, keeps
// serving, changes nothing it should not, and its memory and descriptors
// stay flat.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include "robust_fixture.h"
#include "support/isolate.h"
#include "support/sandbox.h"

namespace {

using namespace robustness;
using service_test::published_values;

constexpr char destination[] = "com.vurn.KestrovalParameters1";
constexpr char object[] = "/com/vurn/KestrovalParameters1";
constexpr char interface[] = "com.vurn.KestrovalParameters1";
constexpr char invalid_parameter[] = "com.vurn.KestrovalParameters1.InvalidParameterError";
constexpr char too_many[] = "com.vurn.KestrovalParameters1.TooManyParametersError";
constexpr char access_denied[] = "org.freedesktop.DBus.Error.AccessDenied";

using filler = std::function<void(sd_bus_message *)>;

constexpr bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
    return __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
    return false;
#endif
}

struct call {
    const char *member;
    filler fill;
    const char *interface_name = interface;
    const char *path = object;
};

// Makes the call on bus and returns the error's name, or "" for success.
std::string answer_on(sd_bus *bus, const call &c)
{
    sd_bus_message *m = nullptr;
    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string name;
    int r = sd_bus_message_new_method_call(bus, &m, destination, c.path, c.interface_name, c.member);
    if (r >= 0 && c.fill)
        c.fill(m);
    if (r < 0)
        name = "(cannot build: " + std::to_string(r) + ")";
    else if (sd_bus_call(bus, m, 0, &error, &reply) < 0)
        name = error.name != nullptr ? error.name : "(no name)";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    return name;
}

std::string answer(const call &c)
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return "(no bus)";
    std::string name = answer_on(bus, c);
    sd_bus_flush_close_unref(bus);
    return name;
}

filler records(const service_test::records &params)
{
    return [params](sd_bus_message *m) {
        sd_bus_message_open_container(m, 'a', "{ss}");
        for (const auto &[name, value] : params)
            sd_bus_message_append(m, "{ss}", name.c_str(), value.c_str());
        sd_bus_message_close_container(m);
    };
}

// The daemon's own answers, with no bus policy in front of it.
class BadPeer : public RobustnessTest {
protected:
    const char *bus_config() const override { return nullptr; }

    void SetUp_service()
    {
        ASSERT_TRUE(service.start(service_args()));
        ASSERT_EQ(service_test::set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    }

    // The state the cases start from, unchanged by what they refuse.
    const state_map start_state{{"HWID", "7d4.1"}, {"MODEL", "K8"}};

    // Serves the next request and still holds state.
    void expect_serving(state_map state)
    {
        ASSERT_EQ(service_test::set({{"PROBE", "served"}}), 0);
        state["PROBE"] = "served";
        EXPECT_EQ(published_values(), state);
        ASSERT_EQ(service_test::set({{"PROBE", ""}}), 0);
    }
};

TEST_F(BadPeer, CallsOfTheWrongShapeAreRefusedAndChangeNothing)
{
    SetUp_service();
    struct row {
        const char *what;
        call c;
        const char *error;
    };
    const row rows[] = {
        {"a string for the array",
         {"SetParameters", [](sd_bus_message *m) { sd_bus_message_append(m, "s", "HWID=1"); }},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"an array of variants",
         {"SetParameters", [](sd_bus_message *m) { sd_bus_message_append(m, "a{sv}", 1, "HWID", "s", "1"); }},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"no argument", {"SetParameters", nullptr}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"one argument too many",
         {"SetParameters",
          [](sd_bus_message *m) { sd_bus_message_append(m, "a{ss}s", 1, "HWID", "1", "extra"); }},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"an argument to ClearDevice",
         {"ClearDevice", [](sd_bus_message *m) { sd_bus_message_append(m, "b", 1); }},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"an unknown method", {"SetParameter", nullptr}, "org.freedesktop.DBus.Error.UnknownMethod"},
        // sd-bus names a method of an interface the object lacks unknown.
        {"an unknown interface",
         {"SetParameters", records({{"HWID", "1"}}), "com.vurn.Other1"},
         "org.freedesktop.DBus.Error.UnknownMethod"},
        {"an unknown object",
         {"SetParameters", records({{"HWID", "1"}}), interface, "/com/vurn/Other"},
         "org.freedesktop.DBus.Error.UnknownObject"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(answer(r.c), r.error);
        EXPECT_EQ(published_values(), start_state);
    }
    expect_serving(start_state);
}

// A caller gone before the daemon asks the bus who it was cannot be
// identified, and is refused; one still there is served. Either way each
// request is whole or nothing, and nothing of the callers stays.
TEST_F(BadPeer, ACallerThatLeavesBeforeTheReplyIsServedOrRefusedAndForgotten)
{
    SetUp_service();
    pid_t pid = service_pid();
    int fds_before = open_descriptors(pid);
    constexpr int callers = 200;
    for (int i = 0; i < callers; i++) {
        sd_bus *conn = nullptr;
        ASSERT_GE(sd_bus_open_system(&conn), 0);
        sd_bus_message *m = nullptr;
        ASSERT_GE(sd_bus_message_new_method_call(conn, &m, destination, object, interface,
                                                 i % 10 == 9 ? "ClearDevice" : "SetParameters"),
                  0);
        if (i % 10 != 9)
            records({{"GONE", std::to_string(i)}, {"HWID", "7d4.1"}})(m);
        ASSERT_GE(sd_bus_send(conn, m, nullptr), 0);
        sd_bus_message_unref(m);
        // Sent, and gone: the reply finds nobody.
        sd_bus_flush_close_unref(conn);
    }
    // A request of its own follows them all on the bus.
    ASSERT_EQ(service_test::set({{"PROBE", "served"}}), 0);
    state_map now = published_values();
    EXPECT_EQ(stored_state(), now);
    EXPECT_EQ(now.at("HWID"), "7d4.1");
    EXPECT_EQ(now.at("PROBE"), "served");
    now.erase("HWID");
    now.erase("PROBE");
    if (now.count("GONE")) {
        int last = std::stoi(now.at("GONE"));
        EXPECT_TRUE(last >= 0 && last < callers && last % 10 != 9) << last;
        now.erase("GONE");
    }
    if (now.count("MODEL")) {
        EXPECT_EQ(now.at("MODEL"), "K8");
        now.erase("MODEL");
    }
    EXPECT_EQ(now, state_map{});
    EXPECT_EQ(open_descriptors(pid), fds_before);
}

TEST_F(BadPeer, RequestsAtTheBussMessageLimit)
{
    if (slowed())
        GTEST_SKIP() << "messages of 32 MiB take minutes under valgrind or the emulator";
    SetUp_service();
    constexpr std::size_t bus_limit = std::size_t{32} << 20; // max_message_size
    // One value just under the bus's limit: the daemon's own limit refuses it.
    std::string huge(bus_limit - 4096, 'v');
    EXPECT_EQ(answer({"SetParameters", records({{"HUGE", huge}})}), invalid_parameter);
    // As many records as fit under the limit: refused for their number.
    service_test::records many;
    for (int i = 0; i < 2000; i++)
        many.emplace_back("R" + std::to_string(i), std::string(8192, 'r'));
    EXPECT_EQ(answer({"SetParameters", records(many)}), too_many);
    // Past the limit the bus itself refuses it; the daemon never sees it.
    huge.resize(bus_limit + 1, 'v');
    EXPECT_NE(answer({"SetParameters", records({{"HUGE", huge}})}), "");
    EXPECT_EQ(published_values(), start_state);
    expect_serving(start_state);
}

TEST_F(BadPeer, NamesAndValuesAtAndPastEveryLimit)
{
    SetUp_service();
    struct row {
        const char *what;
        service_test::records params;
        const char *error; // "" for success
    };
    std::string name62(62, 'N'), name63(63, 'N');
    const row rows[] = {
        {"a name of 62 bytes", {{name62, "x"}}, ""},
        {"a name of 63 bytes", {{name63, "x"}}, invalid_parameter},
        {"an empty name", {{"", "x"}}, invalid_parameter},
        {"a name beginning with a dot", {{".hidden", "x"}}, invalid_parameter},
        {"a name with a slash", {{"a/b", "x"}}, invalid_parameter},
        {"a name of dots", {{"..", "x"}}, invalid_parameter},
        {"a value of 65536 bytes", {{"BIG", std::string(65536, 'b')}}, ""},
        {"a value of 65537 bytes", {{"BIG", std::string(65537, 'b')}}, invalid_parameter},
        {"an empty value", {{"BIG", ""}}, ""},
        {"a good record before a bad one", {{"GOOD", "1"}, {name63, "x"}}, invalid_parameter},
        {"a bad record before a good one", {{"", "x"}, {"GOOD", "1"}}, invalid_parameter},
    };
    state_map state = start_state;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(answer({"SetParameters", records(r.params)}), r.error);
        if (*r.error == '\0')
            for (const auto &[name, value] : r.params)
                state[name] = value;
        EXPECT_EQ(published_values(), state);
    }
    // The number of parameters: 60 listed, and not one more.
    service_test::records fill;
    for (std::size_t i = state.size(); i < 60; i++)
        fill.emplace_back("F" + std::to_string(i), "f");
    EXPECT_EQ(answer({"SetParameters", records(fill)}), "");
    for (const auto &[name, value] : fill)
        state[name] = value;
    EXPECT_EQ(answer({"SetParameters", records({{"ONE_MORE", "x"}})}), too_many);
    EXPECT_EQ(answer({"SetParameters", records({{"F59", "replaced"}})}), "");
    state["F59"] = "replaced";
    EXPECT_EQ(published_values(), state);
}

// A writer's request of very many new names is refused for their number
// at the record that passes the limit, without the daemon reading (and
// building) the rest: its log line names the records it read. The answer
// comes within the call's time-out and the daemon serves on.
TEST_F(BadPeer, ARequestOfAHundredThousandNamesIsRefusedAndTheDaemonServes)
{
    SetUp_service();
    service_test::records many;
    for (int i = 0; i < 100000; i++)
        many.emplace_back("MANY" + std::to_string(i), "m");
    EXPECT_EQ(answer({"SetParameters", records(many)}), too_many);
    EXPECT_EQ(published_values(), start_state);
    EXPECT_EQ(stored_state(), start_state);
    expect_serving(start_state);

    std::string log = service_test::service_log();
    std::size_t at = log.find("SetParameters \"MANY0\"");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at, log.find('\n', at) - at);
    std::size_t read = 0;
    for (std::size_t i = line.find("\"MANY"); i != std::string::npos; i = line.find("\"MANY", i + 1))
        read++;
    unsigned long left_out = 0;
    std::size_t more = line.find("(and ");
    if (more != std::string::npos)
        left_out = std::stoul(line.substr(more + 5));
    EXPECT_EQ(read + left_out, 60 - start_state.size() + 1) << line;
}

// 10,000 refused calls from an ordinary user, in four processes (2,000 when
// slowed: see step()), while root
// goes on writing: every refusal is AccessDenied, every one of root's
// requests is served, nothing else changes, and the daemon's resident
// memory and descriptors are the same before and after.
TEST_F(BadPeer, AFloodOfRefusedCallsWhileRootIsServed)
{
    SetUp_service();
    pid_t pid = service_pid();
    ASSERT_GT(pid, 0);
    constexpr int flooders = 4;
    const int calls_each = slowed() ? 500 : 2500;
    auto flood = [](int calls) {
        return [calls] {
            int wrong = 0;
            sd_bus *conn = nullptr;
            for (int i = 0; i < calls; i++) {
                // A new connection now and then: peers come and go.
                if (i % 50 == 0) {
                    sd_bus_flush_close_unref(conn);
                    conn = nullptr;
                    if (sd_bus_open_system(&conn) < 0)
                        return 2;
                }
                const char *member = i % 3 == 2 ? "ClearDevice" : "SetParameters";
                filler fill = i % 3 == 2 ? filler() : records({{"FLOOD", std::to_string(i)}});
                if (answer_on(conn, {member, fill}) != access_denied)
                    wrong++;
            }
            sd_bus_flush_close_unref(conn);
            return wrong == 0 ? 0 : 1;
        };
    };
    // Warm: the daemon's buffers and sd-bus's reach their working size.
    ASSERT_EQ(sandbox::wait_child(sandbox::start_child(&sandbox::stclient, flood(200))), 0);
    long rss_before = resident_kib(pid);
    int fds_before = open_descriptors(pid);

    std::vector<pid_t> children;
    for (int i = 0; i < flooders; i++)
        children.push_back(sandbox::start_child(&sandbox::stclient, flood(calls_each)));
    state_map state = start_state;
    int served = 0;
    for (int i = 0; i < 200; i++) {
        std::string value = std::to_string(i);
        if (service_test::set({{"ROOT", value}}) == 0)
            served++;
        state["ROOT"] = value;
    }
    for (pid_t child : children)
        EXPECT_EQ(sandbox::wait_child(child), 0) << "a refused call got another answer";
    EXPECT_EQ(served, 200);
    EXPECT_EQ(published_values(), state);
    EXPECT_EQ(stored_state(), state);

    long rss_after = resident_kib(pid);
    int fds_after = open_descriptors(pid);
    std::printf("after %d refused calls and 200 served: VmRSS %ld KiB -> %ld KiB, descriptors %d -> %d\n",
                flooders * calls_each, rss_before, rss_after, fds_before, fds_after);
    EXPECT_EQ(fds_after, fds_before);
    // A leak of a few bytes a call would show as 10,000 times that; this
    // allows the allocator a few pages of its own. A sanitizer's quarantine,
    // valgrind's and the emulator's own memory grow by design: there the
    // leak checkers judge at the daemon's exit instead.
    if (!slowed() && !sanitized()) {
        EXPECT_LE(rss_after - rss_before, 64);
    }
    expect_serving(state);
}

} // namespace
