// SPDX-License-Identifier: LGPL-2.1-or-later
// Fault injection into a test build of the library: every call its objects
// make to the outside goes, by link-time wrapping, through a point that can
// be made to fail on its Nth use; the sd-bus functions, which the objects
// reach through dlsym, by handing out wrappers for them. The shipped object
// is not touched.
#pragma once

namespace fault {

enum class point : int {
    malloc,
    calloc,
    strdup,
    open,
    fstat,
    read,
    close,
    opendir,
    readdir,
    closedir,
    user_lookup,
    bus_load,
    bus_resolve,
    bus_open,
    bus_new_call,
    bus_open_container,
    bus_append,
    bus_close_container,
    bus_call,
    count_ // not a point
};

const char *name(point p);

// Whether a failure of p lasts for the rest of the process: a failed load of
// the bus library is kept, so later writes fail the same way.
bool lasts(point p);

// Fails the nth point reached from now on (1 is the next one); 0 fails none.
void arm(long nth);
// Points reached since the last arm().
long reached();
// The point that was made to fail since the last arm(), if any: true and
// *which set, or false.
bool injected(point *which);

} // namespace fault
