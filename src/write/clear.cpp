// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cerrno>

#include "export.h"
#include "kestroval.h"
#include "write/service_request.h"

namespace kestroval {
namespace {

int clear_device() noexcept
{
    service_request request(bus::clear_device);
    if (!request)
        return ECOMM;
    return request.send();
}

} // namespace
} // namespace kestroval

extern "C" KESTROVAL_EXPORT int kestroval_clear(void)
{
    return kestroval::report(kestroval::clear_device());
}
