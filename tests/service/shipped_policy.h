// SPDX-License-Identifier: LGPL-2.1-or-later
// The system bus as a device has it: Debian's own configuration of the
// system bus, with the service's shipped policy file as the only one in its
// system.d (and none of the administrator's), inside the sandbox.
#pragma once

#include <string>

namespace service_test {

inline constexpr char system_bus_config[] = "/usr/share/dbus-1/system.conf";

// Puts the shipped policy in place for the buses this process starts from
// now on; once per process. Returns an empty text, or what failed.
std::string use_shipped_policy();

} // namespace service_test
