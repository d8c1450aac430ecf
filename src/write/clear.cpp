// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cerrno>

#include "write/service_request.h"
#include "write/writer.h"

namespace kestroval {

// Asks the service to clear the device with a call that takes no arguments, so nothing is appended
// before sending.
int write_clear(service_answer *answer) noexcept
{
    service_request request(bus::clear_device);
    if (!request)
        return request.not_sent(answer);
    return request.send(answer);
}

} // namespace kestroval
