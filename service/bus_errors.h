// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's answers on the bus: its own error names, as its clients
// map them, and the bus's name for a refused caller.
#pragma once

namespace kestrovald {

inline constexpr char error_invalid_parameter[] = "com.vurn.KestrovalParameters1.InvalidParameterError";
inline constexpr char error_too_many_parameters[] = "com.vurn.KestrovalParameters1.TooManyParametersError";
inline constexpr char error_media[] = "com.vurn.KestrovalParameters1.MediaError";
inline constexpr char error_access_denied[] = "org.freedesktop.DBus.Error.AccessDenied";

} // namespace kestrovald
