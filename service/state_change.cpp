// SPDX-License-Identifier: LGPL-2.1-or-later
#include "state_change.h"

#include <cerrno>
#include <cstring>

#include "shared/bus_contract.h"
#include "run_dir_watch.h"
#include "shared/device.h"

namespace kestrovald {
namespace {

// Takes one request's new state through store, run-time directory and answer. state_change commits
// next when it differs from the served state, has recover_run_dir remake a missing directory, then
// publishes either the difference or everything. Once the commit succeeds, next is taken as the
// state even if publishing fails, and publish_pending carries that debt to a later request.
int stored_not_published(sd_bus_error *error, int r) noexcept
{
    return sd_bus_error_setf(error, kestroval::bus::media.name, "%s to %s: %s; readers see it once it is published",
                             kestroval::bus::stored_not_published, kestroval::run_dir, std::strerror(-r));
}

} // namespace

int state_change(served_state &served, next_state &request, sd_bus_error *error) noexcept
{
    param_set &next = request.params;
    bool changed = !(next == served.params);
    if (changed) {
        bool earlier = served.store.unsettled();
        int r = served.store.commit(next);
        if (r == -EOVERFLOW)
            return sd_bus_error_set(error, kestroval::bus::media.name,
                                    "the store's generation number is at its largest; nothing changed");
        if (r < 0 && served.store.unsettled())
            return sd_bus_error_setf(error, kestroval::bus::media.name,
                                     "the store could not be written: %s; %s may come back at the next start",
                                     std::strerror(-r), earlier ? "an earlier failed request" : "the request");
        if (r < 0)
            return sd_bus_error_setf(error, kestroval::bus::media.name,
                                     "the store could not be written: %s; nothing changed", std::strerror(-r));
    }
    // New declarations come in force with the state they made, once it is
    // stored, and before anything is published under them: who may read a
    // file may have changed, so every file is published again as they say.
    if (request.declared) {
        served.schema.swap(request.schema);
        served.publish_pending = true;
    }
    // Removed since the last publish, the run-time directory is made again
    // and published whole before this change goes in: the change is not
    // left unpublished.
    int r = recover_run_dir(served);
    if (!changed && !served.publish_pending)
        return r < 0 ? stored_not_published(error, r) : 0;
    if (r < 0) {
        served.params.swap(next);
        served.publish_pending = true;
        return stored_not_published(error, r);
    }
    r = served.publish_pending ? served.publisher.sync(next) : served.publisher.update(served.params, next);
    served.params.swap(next);
    served.publish_pending = r < 0;
    return r < 0 ? stored_not_published(error, r) : 0;
}

} // namespace kestrovald
