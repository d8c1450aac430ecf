// SPDX-License-Identifier: LGPL-2.1-or-later
// Telling the bus what a publish changed: the ParametersChanged signal, the
// names put in place and the names removed, sent once the files are there.
#pragma once

#include <systemd/sd-bus.h>

#include "publish.h"

namespace kestrovald {

// Sends the signal for names, unless both lists are empty. 0, or a
// negative errno.
int announce_changes(sd_bus *bus, const published_names &names) noexcept;

} // namespace kestrovald
