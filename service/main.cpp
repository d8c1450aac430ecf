// SPDX-License-Identifier: LGPL-2.1-or-later
// kestrovald: the device's parameter service.
#include <cstdio>

#include "context.h"
#include "defaults.h"
#include "log.h"
#include "options.h"

int main(int argc, char **argv)
{
    kestrovald::context c;
    switch (kestrovald::options_parse(argc, argv, c.options)) {
    case kestrovald::parsed::done:
        return 0;
    case kestrovald::parsed::bad:
        return 2;
    case kestrovald::parsed::failed:
        return 1;
    case kestrovald::parsed::run:
        break;
    }
    // The options' errors went plain, as a command's; the service's lines
    // carry their priority when they go to the journal.
    kestrovald::log_find_journal();
    // Every failure is logged where it happens, and exits with 1.
    int r;
    if (c.options.check_defaults) {
        kestrovald::log_without_priority();
        r = kestrovald::defaults_load(c.options.root, c.options.limits, &c.options.keep,
                                      kestrovald::owner_check::none, c.options.defaults);
        // A build tree is the build user's: only the device's start can
        // judge owners.
        std::fputs("kestrovald: the owners of the defaults files were not checked: the service's start "
                   "refuses any file or folder that is not root's\n", stdout);
    } else {
        r = kestrovald::context_run(c);
    }
    return r < 0 ? 1 : 0;
}
