// SPDX-License-Identifier: LGPL-2.1-or-later
// kestrovald: the device's parameter service.
#include "context.h"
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
    return kestrovald::context_run(c);
}
