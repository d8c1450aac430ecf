// SPDX-License-Identifier: LGPL-2.1-or-later
// A clear under declarations: the declarations and defaults it reads
// afresh come in force with the state they make, and only once the store
// holds it; a read-only name takes its default at every clear, whatever
// keeps it.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/declared_fixture.h"
#include "service/service_fixture.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

constexpr gid_t netcfg_gid = 960;

// The store on a tmpfs of its own, which a case can make read-only: a
// commit then fails even for root.
class DeclaredClear : public Declared {
protected:
    void prepare() override
    {
        Declared::prepare();
        ASSERT_EQ(::mount("kestroval-test-store", store_dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700"), 0)
            << std::strerror(errno);
        mounted_ = true;
    }

    void TearDown() override
    {
        Declared::TearDown();
        if (mounted_)
            ::umount2(store_dir, MNT_DETACH);
    }

    static void store_writable(bool writable)
    {
        unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (writable ? 0 : MS_RDONLY);
        // Source and type named, though a remount ignores them: valgrind
        // takes a null for a bad pointer.
        ASSERT_EQ(::mount("kestroval-test-store", store_dir, "tmpfs", flags, "size=4m,mode=0700"), 0)
            << std::strerror(errno);
    }

    bool mounted_ = false;
};

published_file psk_for(gid_t group)
{
    return {"correct horse", 0, group, 0640};
}

// A clear that fails to commit says "nothing changed", and so it is: the
// readers= group it read is not taken, by no publish after it either.
TEST_F(DeclaredClear, ThatFailsLeavesTheDeclarationsInForce)
{
    start_with("WIFI_PSK text:8..63 readers=wifi keep\n");
    ASSERT_EQ(set({{"WIFI_PSK", "correct horse"}, {"NOTE", "n"}}), 0);
    ASSERT_EQ(published()["WIFI_PSK"], psk_for(wifi_gid));
    write(admin_schema, "10-device.conf", "WIFI_PSK text:8..63 readers=netcfg keep\n");

    store_writable(false);
    EXPECT_EQ(clear(), EIO);
    const std::string failed = "the store could not be written: Read-only file system; nothing changed";
    EXPECT_NE(service_log_with(failed).find(failed), std::string::npos) << service_log();
    store_writable(true);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"NOTE", "n"}, {"WIFI_PSK", "correct horse"}}));
    EXPECT_EQ(published()["WIFI_PSK"], psk_for(wifi_gid));
    // A repair pass and a later request publish as before.
    ASSERT_EQ(::chmod(sandbox::param_path("WIFI_PSK").c_str(), 0644), 0);
    EXPECT_TRUE(eventually([] { return published()["WIFI_PSK"].mode == 0640; })) << service_log();
    EXPECT_EQ(published()["WIFI_PSK"], psk_for(wifi_gid));
    ASSERT_EQ(set({{"OTHER", "o"}}), 0);
    EXPECT_EQ(published()["WIFI_PSK"], psk_for(wifi_gid));

    // Stored, the clear's own publish follows them.
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"WIFI_PSK", "correct horse"}}));
    EXPECT_EQ(published()["WIFI_PSK"], psk_for(netcfg_gid));
    // With nothing to commit, too.
    write(admin_schema, "10-device.conf", "WIFI_PSK text:8..63 readers=wifi keep\n");
    ASSERT_EQ(clear(), 0);
    EXPECT_EQ(published()["WIFI_PSK"], psk_for(wifi_gid));
}

// Whatever keeps a read-only name, a clear gives it its default, or
// removes it when no defaults file sets it any longer: as the start does.
struct kept_read_only {
    const char *name;
    const char *schema;
    std::vector<std::string> args; // the service's, after --store
    const char *defaults_after;    // in 10-device.conf at the clear
    const char *model_after;       // null: removed
};

void PrintTo(const kept_read_only &k, std::ostream *os)
{
    *os << k.name;
}

const kept_read_only kept_read_only_rows[] = {
    {"declared_keep_new_default", "MODEL text read-only keep\n", {}, "MODEL=K9\n", "K9"},
    {"declared_keep_no_default", "MODEL text read-only keep\n", {}, "# none\n", nullptr},
    {"option_keep_new_default", "MODEL text read-only\n", {"--keep", "MODEL"}, "MODEL=K9\n", "K9"},
    {"option_keep_no_default", "MODEL text read-only\n", {"--keep", "MODEL"}, "# none\n", nullptr},
};

class KeptReadOnly : public DeclaredClear, public ::testing::WithParamInterface<kept_read_only> {};

TEST_P(KeptReadOnly, TakesItsDefaultAtAClear)
{
    const kept_read_only &k = GetParam();
    write(vendor_schema, "10-device.conf", std::string(k.schema) + "REGION text keep\n");
    write(vendor_defaults, "10-device.conf", "MODEL=K8\n");
    ASSERT_TRUE(service.start(k.args));
    ASSERT_EQ(set({{"REGION", "eu"}, {"NOTE", "n"}}), 0);
    ASSERT_EQ(published_values(), (std::map<std::string, std::string>{{"MODEL", "K8"}, {"NOTE", "n"}, {"REGION", "eu"}}));

    write(vendor_defaults, "10-device.conf", k.defaults_after);
    ASSERT_EQ(clear(), 0) << service_log();
    std::map<std::string, std::string> after{{"REGION", "eu"}};
    if (k.model_after != nullptr)
        after["MODEL"] = k.model_after;
    EXPECT_EQ(published_values(), after);
    // Stored so: the next start finds nothing to put right.
    ASSERT_EQ(service.stop(), 0);
    ASSERT_TRUE(service.start(k.args));
    EXPECT_EQ(published_values(), after);
    EXPECT_EQ(service_log().find("is read-only"), std::string::npos) << service_log();
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptReadOnly, ::testing::ValuesIn(kept_read_only_rows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
