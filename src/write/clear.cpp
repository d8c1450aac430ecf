// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cerrno>

#include "write/service_request.h"
#include "write/writer.h"

namespace kestroval {

int write_clear(service_answer *answer) noexcept
{
    service_request request(bus::clear_device);
    if (!request) {
        if (answer != nullptr) {
            answer->error = ECOMM;
            answer->stage = request.loaded() ? request_stage::not_built : request_stage::not_loaded;
        }
        return ECOMM;
    }
    return request.send(answer);
}

} // namespace kestroval
