// SPDX-License-Identifier: LGPL-2.1-or-later
// Marks the definitions of the public interface. Everything else is hidden
// by -fvisibility=hidden and by the version script's "local: *;".
#pragma once

#define KESTROVAL_EXPORT __attribute__((visibility("default")))
