// SPDX-License-Identifier: LGPL-2.1-or-later
// What the daemon's test build is told through its environment, and what it
// reports back, shared by the build and the cases that run it.
//
//   KESTROVALD_FAULT="REQUEST ACTION N"  ACTION is fail, crash or cut: the
//       Nth outside call of request number REQUEST fails or ends the
//       process; cut records, for a power cut at each call of that request,
//       the disks it could leave (N unused). Request 0 is the start (fail
//       or crash), up to the first request.
//   KESTROVALD_FAULT_REPORT=FILE  at the start of each request, a line on
//       the one before: "after K heap BYTES fds N reached N injected NAME
//       live N" (NAME "-" when none; live: blocks the daemon's own objects
//       allocated and have not freed; heap: the whole process's, sd-bus's
//       included); "after 0" tells of the start, also at an exit before any
//       request; for cut, FILE.images gets the disks.
//   KESTROVALD_FAULT_STORE=DIR  the store's directory, for cut.
#pragma once

namespace daemon_faults {

inline constexpr char plan_variable[] = "KESTROVALD_FAULT";
inline constexpr char report_variable[] = "KESTROVALD_FAULT_REPORT";
inline constexpr char store_variable[] = "KESTROVALD_FAULT_STORE";

} // namespace daemon_faults
