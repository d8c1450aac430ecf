// SPDX-License-Identifier: LGPL-2.1-or-later
// kestrovald: the device's parameter service.
#include <cstdio>

#include "context.h"
#include "check_defaults.h"
#include "forget.h"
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
        r = kestrovald::check_defaults(c.options);
    } else if (!c.options.forget.empty()) {
        kestrovald::log_without_priority();
        r = kestrovald::forget_names(c.options);
    } else {
        r = kestrovald::context_run(c);
    }
    return r < 0 ? 1 : 0;
}
