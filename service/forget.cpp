// SPDX-License-Identifier: LGPL-2.1-or-later
#include "forget.h"

#include "log.h"
#include "shared/param_name.h"
#include "store.h"

namespace kestrovald {

int forget_names(const service_options &options) noexcept
{
    param_store store;
    param_set state;
    // The store logs why it cannot be opened, a running service included.
    // A store that is not there is a mistyped --store: none is made.
    int r = store.open(options.store_dir, state, store_lock::exclusive, store_missing::refused);
    if (r < 0)
        return r;
    param_set next;
    if ((r = next.assign(state)) < 0)
        return log_errno(SD_ERR, r, "cannot forget: %m");
    for (const param &p : options.forget) {
        char name[4 * kestroval::max_name_length + 8];
        log_escape(p.name.view(), name, sizeof name);
        if (next.find(p.name.view()) == nullptr) {
            log_line(SD_INFO, "\"%s\" is not stored", name);
            continue;
        }
        next.erase(p.name.view());
        log_line(SD_NOTICE, "\"%s\" forgotten: it may be stored again once the service runs", name);
    }
    if (next == state)
        return 0;
    if ((r = store.commit(next)) < 0)
        return log_errno(SD_ERR, r, "cannot commit to %s: %m; nothing was forgotten", options.store_dir);
    return 0;
}

} // namespace kestrovald
