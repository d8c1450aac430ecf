// SPDX-License-Identifier: LGPL-2.1-or-later
// The process-wide switch of the "HWID" override.
#pragma once

#include <atomic>

namespace kestroval {

inline constexpr char hwid_param[] = "HWID";
inline constexpr char hwid_override_param[] = "HWID-fixed";

// Off at load. Callers serialise changes with reads; the relaxed atomic only
// keeps concurrent reads of it well defined, at the cost of a plain load.
extern std::atomic<bool> overrides_ignored;

inline bool overrides_honoured() noexcept
{
    return !overrides_ignored.load(std::memory_order_relaxed);
}

} // namespace kestroval
