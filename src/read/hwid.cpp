// SPDX-License-Identifier: LGPL-2.1-or-later
#include "export.h"
#include "kestroval.h"
#include "read/direct_read.h"
#include "read/overrides.h"
#include "shared/hwid.h"
#include "shared/malloc_ptr.h"

// Reads the HWID parameter uncached, decodes its text to a number and frees the text; a failed
// read gives 0.
extern "C" KESTROVAL_EXPORT uint32_t kestroval_get_hwid(void)
{
    kestroval::malloc_ptr<char> text(kestroval::direct_read(kestroval::hwid_param));
    if (!text)
        return 0;
    return kestroval::hwid_decode(text.get());
}
