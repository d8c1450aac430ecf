// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's test build learns where each request starts and where a
// successful one ends: its first call to the outside is the query of the
// caller's credentials, its last the reply, and the wrapping layer calls
// the hooks there.
#pragma once

namespace daemon_faults {

// Called at the start of each request with its number (1 is the first),
// before any point of it is counted.
using request_hook = void (*)(long request);
void on_request(request_hook hook);
// Called once a request's success is sent.
void on_reply(request_hook hook);

} // namespace daemon_faults
