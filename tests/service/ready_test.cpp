// SPDX-License-Identifier: LGPL-2.1-or-later
// Owning the name means published: whoever waits for the service's name on
// the bus (the init script, the next boot script) finds every file in
// /run/libkestroval the moment the name appears, not some of them later.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "service/service_fixture.h"
#include "support/isolate.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

constexpr int default_count = 60;

class Ready : public ServiceTest {
protected:
    bool start_service() const override { return false; }

    void prepare() override
    {
        usr_.emplace("/usr/lib");
        ASSERT_EQ(usr_->failure(), "");
        ASSERT_EQ(std::system("mkdir -p /usr/lib/kestroval/defaults.d"), 0);
        // As many defaults as a store may hold, HWID, the kept name, among
        // them: a publish long enough to be seen half done.
        std::ofstream file("/usr/lib/kestroval/defaults.d/10-all.conf");
        defaults_["HWID"] = "7d4.1";
        for (int i = 1; i < default_count; i++)
            defaults_["PARAM_" + std::to_string(i)] = std::string(200, static_cast<char>('a' + i % 26));
        for (const auto &[name, value] : defaults_)
            file << name << "=" << value << "\n";
    }

    void TearDown() override
    {
        ServiceTest::TearDown();
        usr_.reset();
    }

    std::map<std::string, std::string> defaults_;
    std::optional<sandbox::writable_overlay> usr_;
};

// What /run/libkestroval held when the name got its owner.
struct name_watch {
    std::optional<std::map<std::string, std::string>> seen;

    static int on_owner(sd_bus_message *m, void *userdata, sd_bus_error *)
    {
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) >= 0 && new_owner[0] != '\0')
            static_cast<name_watch *>(userdata)->seen = published_values();
        return 0;
    }
};

TEST_F(Ready, WhenTheNameAppearsEveryDefaultIsPublished)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = sandbox::start_child(nullptr, [&] {
        ::close(ready[0]);
        sd_bus *watcher = nullptr;
        EXPECT_GE(sd_bus_open_system(&watcher), 0);
        name_watch watch;
        EXPECT_GE(sd_bus_add_match(watcher, nullptr,
                                   "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                   "member='NameOwnerChanged',arg0='com.vurn.KestrovalParameters1'",
                                   name_watch::on_owner, &watch),
                  0);
        EXPECT_GE(sd_bus_flush(watcher), 0);
        char byte = 1;
        EXPECT_EQ(::write(ready[1], &byte, 1), 1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!watch.seen && std::chrono::steady_clock::now() < deadline) {
            int r = sd_bus_process(watcher, nullptr);
            if (r < 0)
                break;
            if (r == 0)
                sd_bus_wait(watcher, 100000);
        }
        sd_bus_flush_close_unref(watcher);
        EXPECT_TRUE(watch.seen) << "the name never appeared";
        if (watch.seen) {
            EXPECT_EQ(*watch.seen, defaults_) << "published when the name appeared";
        }
        return 0;
    });
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(sandbox::wait_child(child), 0);
    EXPECT_EQ(published_values(), defaults_);
}

} // namespace
