// SPDX-License-Identifier: LGPL-2.1-or-later
#include "caller.h"

#include <cerrno>
#include <cstdint>

#include "sd_owners.h"
#include "shared/out_ptr.h"
#include "shared/user_lookup.h"

namespace kestrovald {

int caller_may_write(sd_bus_message *m, const char *writers_group, const service_schema &schema, uid_t *uid,
                     delegation *delegated) noexcept
{
    *uid = static_cast<uid_t>(-1);
    creds_ptr creds;
    int r = sd_bus_query_sender_creds(m, SD_BUS_CREDS_EUID, kestroval::out_ptr(creds));
    if (r < 0)
        return r;
    // sd-bus fills in from /proc what the bus daemon did not tell: racy, so
    // such a uid counts for nothing.
    if ((sd_bus_creds_get_augmented_mask(creds.get()) & SD_BUS_CREDS_EUID) != 0)
        return -EPERM;
    uid_t euid;
    r = sd_bus_creds_get_euid(creds.get(), &euid);
    if (r < 0)
        return r;
    *uid = euid;
    if (euid == 0)
        return 1;

    gid_t writers;
    r = kestroval::group_by_name(writers_group, &writers);
    if (r < 0)
        return r;
    kestroval::user_entry user;
    int known = kestroval::user_by_uid(euid, user);
    if (known <= 0)
        return known;
    if (r > 0 && (r = kestroval::user_in_group(user, writers)) != 0)
        return r;
    return delegated->resolve(schema, user);
}

} // namespace kestrovald
