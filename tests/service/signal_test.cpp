// SPDX-License-Identifier: LGPL-2.1-or-later
// ParametersChanged: after each publish that changed /run/libkestroval, one
// signal with the names put in place and the names removed; when it comes,
// the files are there. A request that changes nothing sends none. Anyone
// may receive it; only the service may send it.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "service/service_fixture.h"
#include "support/isolate.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

using names = std::vector<std::string>;

struct change {
    names changed;
    names removed;
    bool operator==(const change &) const = default;
};

void PrintTo(const change &c, std::ostream *os)
{
    *os << "changed {";
    for (const std::string &n : c.changed)
        *os << " " << n;
    *os << " } removed {";
    for (const std::string &n : c.removed)
        *os << " " << n;
    *os << " }";
}

// The match the documentation shows, and one without the sender, as a
// careless subscriber writes it: only the bus's policy keeps a forgery from
// that one.
constexpr char documented_match[] = "type='signal',sender='com.vurn.KestrovalParameters1',"
                                    "interface='com.vurn.KestrovalParameters1',member='ParametersChanged'";
constexpr char match_without_sender[] = "type='signal',path='/com/vurn/KestrovalParameters1',"
                                        "interface='com.vurn.KestrovalParameters1',member='ParametersChanged'";

// A client of the bus that receives the service's signals.
class signal_watcher {
public:
    explicit signal_watcher(const char *match = documented_match)
    {
        EXPECT_GE(sd_bus_open_system(&bus_), 0);
        EXPECT_GE(sd_bus_add_match(bus_, nullptr, match, on_signal, this), 0);
        // The match is in place once the bus has answered it.
        EXPECT_GE(sd_bus_flush(bus_), 0);
        std::optional<change> none = next(std::chrono::milliseconds(50));
        EXPECT_FALSE(none) << "a signal before anything was asked";
    }
    ~signal_watcher() { sd_bus_flush_close_unref(bus_); }

    std::string unique_name()
    {
        const char *name = nullptr;
        EXPECT_GE(sd_bus_get_unique_name(bus_, &name), 0);
        return name != nullptr ? name : "";
    }

    // The next signal, or none within the time.
    std::optional<change> next(std::chrono::milliseconds within = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + within;
        while (received_.empty()) {
            int r = sd_bus_process(bus_, nullptr);
            if (r < 0)
                break;
            if (r > 0)
                continue;
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
        }
        if (received_.empty())
            return std::nullopt;
        change c = received_.front();
        received_.erase(received_.begin());
        return c;
    }

private:
    static names read_names(sd_bus_message *m)
    {
        names out;
        char **strv = nullptr;
        if (sd_bus_message_read_strv(m, &strv) >= 0 && strv != nullptr) {
            for (char **p = strv; *p != nullptr; p++) {
                out.emplace_back(*p);
                free(*p);
            }
            free(strv);
        }
        return out;
    }

    static int on_signal(sd_bus_message *m, void *userdata, sd_bus_error *)
    {
        auto &self = *static_cast<signal_watcher *>(userdata);
        change c;
        c.changed = read_names(m);
        c.removed = read_names(m);
        // Read on the signal, every file is there, every removed one gone.
        directory now = published();
        for (const std::string &n : c.changed)
            EXPECT_EQ(now.count(n), 1u) << n << " announced before it was in place";
        for (const std::string &n : c.removed)
            EXPECT_EQ(now.count(n), 0u) << n << " announced removed while still there";
        self.received_.push_back(std::move(c));
        return 0;
    }

    sd_bus *bus_ = nullptr;
    std::vector<change> received_;
};

TEST_F(ServiceTest, EveryPublishThatChangesTheDirectoryIsAnnouncedOnce)
{
    signal_watcher watcher;
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"REGION", "eu"}, {"NOTE", "n"}}), 0);
    EXPECT_EQ(watcher.next(), (change{{"HWID", "MODEL", "NOTE", "REGION"}, {}}));
    // The same values, and names not stored: nothing published, nothing
    // announced; the next signal is the next change's.
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    ASSERT_GE(remove_params({"ABSENT"}), 0);
    ASSERT_EQ(add({{"SERIAL", "0042"}}), 0);
    EXPECT_EQ(watcher.next(), (change{{"SERIAL"}, {}}));
    ASSERT_EQ(set({{"MODEL", "K9"}, {"REGION", "eu"}}), 0);
    EXPECT_EQ(watcher.next(), (change{{"MODEL"}, {}}));
    ASSERT_GE(remove_params({"NOTE", "ABSENT"}), 0);
    EXPECT_EQ(watcher.next(), (change{{}, {"NOTE"}}));
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(watcher.next(), (change{{}, {"MODEL", "REGION", "SERIAL"}}));
    EXPECT_FALSE(watcher.next(std::chrono::milliseconds(100)));
}

// A start that put /run/libkestroval right announces what it did.
TEST_F(ServiceTest, AStartThatRepublishedIsAnnounced)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    ASSERT_EQ(::unlink(sandbox::param_path("MODEL").c_str()), 0);
    sandbox::write_param("STALE", "left over");
    signal_watcher watcher;
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(watcher.next(), (change{{"MODEL"}, {"STALE"}}));
    // A start that found everything in place says nothing.
    ASSERT_TRUE(restart());
    EXPECT_FALSE(watcher.next(std::chrono::milliseconds(200)));
}

// Whoever read a file changed by someone else learns that it was put back.
TEST_F(ServiceTest, AFilePutBackIsAnnounced)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    signal_watcher watcher;
    ASSERT_EQ(::chmod(sandbox::param_path("MODEL").c_str(), 0666), 0);
    EXPECT_EQ(watcher.next(), (change{{"MODEL"}, {}}));
    sandbox::write_param("STALE", "not stored");
    EXPECT_EQ(watcher.next(), (change{{}, {"STALE"}}));
    EXPECT_FALSE(watcher.next(std::chrono::milliseconds(100)));
}

// Names are visible to anyone who lists the directory: anyone may receive
// the signal.
TEST_F(ServiceTest, AnOrdinaryUserReceivesTheSignal)
{
    REQUIRE_USER_SWITCH();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = sandbox::start_child(&sandbox::nobody, [&] {
        ::close(ready[0]);
        signal_watcher watcher;
        char byte = 1;
        EXPECT_EQ(::write(ready[1], &byte, 1), 1);
        std::optional<change> c = watcher.next();
        EXPECT_EQ(c, (change{{"MODEL"}, {}}));
        return 0;
    });
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    EXPECT_EQ(sandbox::wait_child(child), 0);
}

// ParametersChanged as the service sends it, announcing FORGED, sent to
// everyone and to the subscriber named alone. A call to the bus follows, so
// the bus has judged both before the service's next signal.
int forge(const std::string &subscriber)
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return 2;
    for (const char *destination : {static_cast<const char *>(nullptr), subscriber.c_str()}) {
        sd_bus_message *m = nullptr;
        int r = sd_bus_message_new_signal(bus, &m, "/com/vurn/KestrovalParameters1", "com.vurn.KestrovalParameters1",
                                          "ParametersChanged");
        if (r >= 0 && destination != nullptr)
            r = sd_bus_message_set_destination(m, destination);
        if (r >= 0)
            r = sd_bus_message_append(m, "asas", 1, "FORGED", 0);
        if (r >= 0)
            r = sd_bus_send(bus, m, nullptr);
        sd_bus_message_unref(m);
        EXPECT_GE(r, 0) << "the forgery was not even sent";
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                 &error, nullptr, ""),
              0);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return 0;
}

struct forger {
    const char *name;
    const sandbox::user *who;
};

void PrintTo(const forger &f, std::ostream *os)
{
    *os << f.name;
}

class Forgery : public ServiceTest, public ::testing::WithParamInterface<forger> {};

// The bus lets anyone send signals; the shipped policy keeps signals of the
// service's interface to root, so even a subscriber that forgets the
// sender receives only the service's own.
TEST_P(Forgery, ASubscriberReceivesOnlyTheServicesSignal)
{
    REQUIRE_USER_SWITCH();
    signal_watcher careless(match_without_sender);
    signal_watcher documented;
    std::string to = careless.unique_name();
    EXPECT_EQ(as_logged_in(*GetParam().who, [&] { return forge(to); }), 0);
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    EXPECT_EQ(careless.next(), (change{{"MODEL"}, {}}));
    EXPECT_EQ(documented.next(), (change{{"MODEL"}, {}}));
    EXPECT_FALSE(careless.next(std::chrono::milliseconds(100)));
    EXPECT_FALSE(documented.next(std::chrono::milliseconds(10)));
}

INSTANTIATE_TEST_SUITE_P(Senders, Forgery,
                         ::testing::Values(forger{"an_ordinary_user", &sandbox::stclient},
                                           forger{"a_member_of_group_kestroval", &sandbox::writer}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
