// SPDX-License-Identifier: LGPL-2.1-or-later
// Linked into the daemon's test build with --wrap of the two calls:
// nothing else of the daemon is changed.
#include "request_hook.h"

#include <systemd/sd-bus.h>

namespace daemon_faults {
namespace {

request_hook hook = nullptr;
request_hook reply_hook = nullptr;
long requests = 0;

} // namespace

void on_request(request_hook h)
{
    hook = h;
}

void on_reply(request_hook h)
{
    reply_hook = h;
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

int __real_sd_bus_reply_method_return(sd_bus_message *call, const char *types, ...);

// The daemon replies with no value: nothing to pass on.
int __wrap_sd_bus_reply_method_return(sd_bus_message *call, const char *types, ...)
{
    int r = __real_sd_bus_reply_method_return(call, types);
    if (daemon_faults::reply_hook)
        daemon_faults::reply_hook(daemon_faults::requests);
    return r;
}

} // extern "C"
