// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/utf8.h"

namespace kestroval {

bool is_valid_utf8(const char *text) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int more;
        unsigned long code, least;
        if ((lead & 0xe0) == 0xc0) {
            more = 1, code = lead & 0x1f, least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            more = 2, code = lead & 0x0f, least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            more = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        for (; more > 0; more--, p++) {
            if ((*p & 0xc0) != 0x80)
                return false;
            code = code << 6 | (*p & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

} // namespace kestroval
