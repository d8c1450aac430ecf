// Linked into the daemon's test build with --wrap=sd_bus_query_sender_creds:
// nothing else of the daemon is changed.
#include "request_hook.h"

#include <systemd/sd-bus.h>

namespace daemon_faults {
namespace {

request_hook hook = nullptr;
long requests = 0;

} // namespace

void on_request(request_hook h)
{
    hook = h;
}

} // namespace daemon_faults

extern "C" {

int __real_sd_bus_query_sender_creds(sd_bus_message *m, uint64_t mask, sd_bus_creds **creds);

int __wrap_sd_bus_query_sender_creds(sd_bus_message *m, uint64_t mask, sd_bus_creds **creds)
{
    if (daemon_faults::hook)
        daemon_faults::hook(++daemon_faults::requests);
    return __real_sd_bus_query_sender_creds(m, mask, creds);
}

} // extern "C"
