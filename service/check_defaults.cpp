// SPDX-License-Identifier: LGPL-2.1-or-later
#include "check_defaults.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

#include "defaults.h"
#include "schema.h"

namespace kestrovald {
namespace {

// An image's groups are its own etc/group, never the build host's: without
// one, they go unchecked.
group_source groups_of(const char *root) noexcept
{
    if (root[0] == '\0')
        return group_source::device;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/etc/group", root);
    struct stat st;
    if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        return group_source::image;
    return group_source::unchecked;
}

} // namespace

int check_defaults(service_options &options) noexcept
{
    // A build tree is the build user's: only the device's start can judge
    // owners.
    owner_check owners = owner_check::none;
    group_source groups = groups_of(options.root);
    service_schema schema;
    int r = schema_load(options.root, owners, groups, schema);
    // The defaults are checked whatever the declarations' load found (against
    // none when it failed), so that one run tells the faults of both.
    int d = defaults_load(options.root, options.limits, &options.keep, owners, schema, options.defaults);
    std::fputs("kestrovald: the owners of the defaults files were not checked, nor those of the declarations "
               "files: the service's start refuses any file or folder that is not root's\n",
               stdout);
    std::fputs("kestrovald: the groups of the defaults files were not checked: the service's start refuses a "
               "readers= default in a file whose group may read it, unless that group is root's or the readers= "
               "group\n",
               stdout);
    if (groups == group_source::unchecked)
        std::printf("kestrovald: the groups of readers= and writers= were not checked: %s/etc/group is not a "
                    "regular file of the image; the service's start refuses a readers= group it cannot find\n",
                    options.root);
    if (r == -EINVAL || r == 0)
        return d < 0 ? d : r;
    return r;
}

} // namespace kestrovald
