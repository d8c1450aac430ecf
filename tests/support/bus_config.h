// SPDX-License-Identifier: LGPL-2.1-or-later
// The configuration of the private system bus of the tests and of the
// demonstration.
#pragma once

namespace sandbox {

// The system bus's type and socket, with a policy that lets every user of
// the sandbox call, own and receive anything (a system bus delivers nothing,
// not even its own replies, without a receive rule), and the system bus's
// 32 MiB limit of a message. No <user>: the daemon
// stays the user who started it, so it can also run in an unprivileged user
// namespace.
inline constexpr char bus_config[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <apparmor mode="disabled"/>
  <limit name="max_message_size">33554432</limit>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

} // namespace sandbox
