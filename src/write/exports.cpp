// SPDX-License-Identifier: LGPL-2.1-or-later
// The three writing functions the shared object exports: each is its
// internal writer, with the result left in errno. Only the shared object
// holds them, so a program that links the internal writers statically (the
// tool) never defines them again beside the library.
#include "export.h"
#include "kestroval.h"
#include "write/service.h"
#include "write/writer.h"

using namespace kestroval;

extern "C" {

KESTROVAL_EXPORT int kestroval_set(const kestroval_param *params)
{
    return set_errno(write_set(params, nullptr));
}

KESTROVAL_EXPORT int kestroval_add(const kestroval_param *params)
{
    return set_errno(write_add(params, nullptr));
}

KESTROVAL_EXPORT int kestroval_clear(void)
{
    return set_errno(write_clear(nullptr));
}

} // extern "C"
