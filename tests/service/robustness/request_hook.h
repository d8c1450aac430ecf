// The daemon's test build learns where each request starts: its first call
// to the outside is the query of the caller's credentials, which the
// wrapping layer turns into a call of the hook first.
#pragma once

namespace daemon_faults {

// Called at the start of each request with its number (1 is the first),
// before any point of it is counted.
using request_hook = void (*)(long request);
void on_request(request_hook hook);

} // namespace daemon_faults
