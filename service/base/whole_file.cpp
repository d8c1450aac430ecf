// SPDX-License-Identifier: LGPL-2.1-or-later
#include "whole_file.h"

namespace kestrovald {

// Reads into a local array through the shared reader and, for a regular file only, hands that
// memory to out; on failure or another kind out stays untouched.
int read_whole_file(int dir, const char *name, std::size_t bound, file_kind *kind, byte_buffer &out, links how,
                    struct stat *status) noexcept
{
    kestroval::growing_array<unsigned char> data;
    if (int r = kestroval::read_whole_file(dir, name, bound, kind, data, how, status); r < 0)
        return r;
    if (*kind == file_kind::regular) {
        out.size = data.size();
        out.data.reset(data.release().release());
    }
    return 0;
}

} // namespace kestrovald
