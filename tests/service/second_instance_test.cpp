// SPDX-License-Identifier: LGPL-2.1-or-later
// A second instance of the service changes nothing: not the run-time
// directory, file by file, and not the store. It gives up at the first thing
// another instance holds, in the order of the start: the run-time
// directory's lock, then the store's lock (both before anything is changed),
// then the name on the bus. It says so, and exits with status 1.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/bus_config.h"
#include "support/system_bus.h"

namespace {

using namespace service_test;

constexpr char other_store[] = "/run/kestroval-test-other-store";
constexpr char other_socket[] = "/run/dbus/kestroval-test-other-bus";
constexpr char other_config[] = "/run/dbus/kestroval-test-other-bus.conf";

struct second_instance {
    const char *name;
    bool other_bus;     // on a bus of its own, where the name is free
    bool same_store;    // on the running service's store
    bool other_run_dir; // with a /run/libkestroval of its own, free to lock
    const char *message;
};

// In the second instance's child: a /run/libkestroval of its own, an empty
// tmpfs in a mount namespace of its own, as a second device would have.
void own_run_dir()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/run/libkestroval", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        std::_Exit(125);
}

void PrintTo(const second_instance &c, std::ostream *os)
{
    *os << c.name;
}

class SecondInstance : public ServiceTest, public ::testing::WithParamInterface<second_instance> {};

TEST_P(SecondInstance, ChangesNothingAndSaysAnotherInstanceServes)
{
    const second_instance &c = GetParam();
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"VURNNSKEY-keystore", "secret"}}), 0);
    directory run_before = published();
    std::map<std::string, std::string> store_before = stored_files();

    std::optional<sandbox::system_bus> other;
    std::string address;
    if (c.other_bus) {
        std::string config = sandbox::bus_config;
        config.replace(config.find(sandbox::system_bus_socket), std::string(sandbox::system_bus_socket).size(),
                       other_socket);
        std::ofstream(other_config) << config;
        other.emplace(other_config, other_socket);
        ASSERT_TRUE(other->started());
        address = std::string("unix:path=") + other_socket;
    }
    ::rmdir(other_store);
    exit_result r = run_to_exit({"--store", c.same_store ? store_dir : other_store, "--keep", "HWID"},
                                c.other_bus ? address.c_str() : nullptr, c.other_run_dir ? own_run_dir : nullptr);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("another instance of kestrovald serves it"), std::string::npos) << r.err;

    EXPECT_EQ(published(), run_before);
    EXPECT_EQ(stored_files(), store_before);
    // Refused at the run-time directory's lock, it made no store of its
    // own either.
    struct stat st;
    if (!c.other_run_dir && !c.same_store) {
        EXPECT_NE(::stat(other_store, &st), 0) << "the second instance made " << other_store;
    }
    // The running service serves on.
    EXPECT_EQ(set({{"MODEL", "K9"}}), 0);
    EXPECT_EQ(published_values()["MODEL"], "K9");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondInstance,
    ::testing::Values(
        second_instance{"on_the_same_bus", false, false, false, "/run/libkestroval is in use"},
        second_instance{"on_another_bus_with_the_same_store", true, true, false, "/run/libkestroval is in use"},
        second_instance{"on_another_bus_with_another_store", true, false, false, "/run/libkestroval is in use"},
        second_instance{"with_its_own_run_dir_on_another_bus_with_the_same_store", true, true, true,
                        "the store /run/kestroval-test-store is in use"},
        second_instance{"with_its_own_run_dir_and_store_on_the_same_bus", false, false, true,
                        "cannot own com.vurn.KestrovalParameters1 on the system bus"}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
