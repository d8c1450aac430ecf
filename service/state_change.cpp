// SPDX-License-Identifier: LGPL-2.1-or-later
// One change of the state, in the order that keeps every promise: the
// store first (what is not stored is never published or reported), then
// the run-time directory, then the reply.
#include <cstring>

#include "bus_errors.h"
#include "context.h"
#include "log.h"

namespace kestrovald {

int context_change(context &c, param_set &next, sd_bus_error *error) noexcept
{
    bool changed = !(next == c.state);
    if (changed) {
        int r = c.db.commit(next);
        if (r < 0) {
            log_line(SD_ERR, "cannot commit to the store in %s: %s", c.opts.store_dir, std::strerror(-r));
            return sd_bus_error_setf(error, error_media, "the store could not be written: %s; nothing changed",
                                     std::strerror(-r));
        }
    }
    if (!changed && !c.publish_pending)
        return 0;
    int r = c.publish_pending ? c.out.sync(next) : c.out.update(c.state, next);
    c.state.swap(next);
    c.publish_pending = r < 0;
    if (r < 0) {
        log_line(SD_ERR, "cannot publish to %s: %s; the store holds the new state, it is published again "
                 "with the next request or start", publish_dir, std::strerror(-r));
        return sd_bus_error_setf(error, error_media,
                                 "stored, but not published to %s: %s; readers see it once it is published",
                                 publish_dir, std::strerror(-r));
    }
    return 0;
}

} // namespace kestrovald
