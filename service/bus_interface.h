// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's object on the bus: "/com/vurn/KestrovalParameters1" with
// the interface "com.vurn.KestrovalParameters1", its methods SetParameters
// (a{ss}) and ClearDevice, each with an empty reply. Introspection comes
// from the vtable.
#pragma once

#include "context.h"

namespace kestrovald {

inline constexpr char bus_name[] = "com.vurn.KestrovalParameters1";
inline constexpr char object_path[] = "/com/vurn/KestrovalParameters1";
inline constexpr char interface_name[] = "com.vurn.KestrovalParameters1";

// Puts the object on c.bus. 0, or a negative errno.
int bus_interface_add(context &c) noexcept;

} // namespace kestrovald
