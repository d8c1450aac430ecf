// SPDX-License-Identifier: LGPL-2.1-or-later
// The fixtures of the declarations' cases: a device's declarations and
// groups in the sandbox, and a bus policy drop-in for a delegated group.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "service/conf_files_fixture.h"
#include "service/service_fixture.h"
#include "service/shipped_policy.h"
#include "support/sandbox.h"

namespace service_test {

inline constexpr char vendor_schema[] = "/usr/lib/kestroval/schema.d";
inline constexpr char admin_schema[] = "/etc/kestroval/schema.d";
inline constexpr char vendor_defaults[] = "/usr/lib/kestroval/defaults.d";

// The declarations of a device, as its image ships them.
inline constexpr char device_schema[] = "# PATTERN  TYPE           ACCESS...\n"
                                 "SERIAL     text:1..32     write-once\n"
                                 "MAC        mac            write-once\n"
                                 "HWID       hwid           keep\n"
                                 "MODEL      text           read-only\n"
                                 "LOGLEVEL   decimal:0..7\n"
                                 "DEBUG      bool\n"
                                 "TIMEZONE   one-of:UTC,CET,EET\n"
                                 "OFFSET     hex\n"
                                 "GATEWAY    ipv4\n"
                                 "NET_*      text:0..255    writers=netcfg\n"
                                 "WIFI_PSK   text:8..63     readers=wifi writers=netcfg\n";

// stclient configures the network; keystore is of the Wi-Fi's group.
inline constexpr char device_groups[] = "netcfg:x:960:stclient\nwifi:x:961:keystore\n";
inline constexpr gid_t wifi_gid = 961;

class Declared : public ConfFilesTest {
protected:
    // The groups go in before the bus starts: its policy resolves the
    // groups it names when it reads its configuration.
    void populate() override
    {
        std::ifstream in(sandbox::group_path());
        groups_before_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::ofstream(sandbox::group_path(), std::ios::app) << device_groups;
        ConfFilesTest::populate();
    }

    void prepare() override
    {
        ConfFilesTest::prepare();
        ASSERT_EQ(std::system("mkdir -p /usr/lib/kestroval/schema.d /etc/kestroval/schema.d"), 0);
    }

    void TearDown() override
    {
        ConfFilesTest::TearDown();
        if (!groups_before_.empty())
            std::ofstream(sandbox::group_path(), std::ios::trunc) << groups_before_;
    }

    // The image's declarations and defaults, and the service started on
    // them.
    void start_with(const std::string &schema, const std::string &defaults = "")
    {
        write(vendor_schema, "10-device.conf", schema);
        if (!defaults.empty())
            write(vendor_defaults, "10-device.conf", defaults);
        ASSERT_TRUE(service.start(service_args()));
    }

    std::string groups_before_;
};

// The delegated group, as the manual page shows its drop-in: the shipped
// policy lets only root and group kestroval call.
inline constexpr char netcfg_policy[] = R"(<?xml version="1.0"?>
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
        "https://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
        <policy group="netcfg">
                <allow send_type="method_call"
                       send_destination="com.vurn.KestrovalParameters1"
                       send_interface="com.vurn.KestrovalParameters1"
                       send_member="SetParameters"/>
                <allow send_type="method_call"
                       send_destination="com.vurn.KestrovalParameters1"
                       send_interface="com.vurn.KestrovalParameters1"
                       send_member="AddParameters"/>
                <allow send_type="method_call"
                       send_destination="com.vurn.KestrovalParameters1"
                       send_interface="com.vurn.KestrovalParameters1"
                       send_member="RemoveParameters"/>
        </policy>
</busconfig>
)";

inline constexpr char drop_in[] = "/usr/share/dbus-1/system.d/kestroval-netcfg.conf";

class Delegated : public Declared {
protected:
    void populate() override
    {
        // Beside the shipped policy, before the bus reads its folder.
        ASSERT_EQ(use_shipped_policy(), "");
        std::ofstream(drop_in) << netcfg_policy;
        Declared::populate();
    }

    void TearDown() override
    {
        Declared::TearDown();
        ::unlink(drop_in);
    }
};

} // namespace service_test
