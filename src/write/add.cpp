// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cerrno>
#include <cstring>

#include "kestroval.h"
#include "read/param_file.h"
#include "shared/malloc_ptr.h"
#include "shared/param_name.h"
#include "write/service.h"
#include "write/set.h"
#include "write/writer.h"

namespace kestroval {
namespace {

// The error number of the first record that keeps the request from being
// sent, or 0 when every record may be added; *record is that record. A
// parameter exists when its file can be read, exactly as a direct read sees
// it: "VURNNSKEY" through the caller's own file, and "HWID" without its
// override.
int first_refusal(const kestroval_param *params, long *record) noexcept
{
    for (const kestroval_param *param = params; param->name != nullptr; param++) {
        *record = param - params;
        if (param->value == nullptr || !param_name_is_valid(param->name))
            return EINVAL;
        malloc_ptr<char> existing(param_file_read(param->name));
        if (existing)
            return EEXIST;
        if (errno != ENOENT)
            return errno;
    }
    *record = -1;
    return 0;
}

// A service that has no AddParameters, or a bus policy that does not name
// it, answers so; such a service is given SetParameters, after the checks
// above, as before it had the method. The service's refusal of a delegated
// writer's record is no such sign: SetParameters would be refused alike.
bool answered_without_add(const service_answer &answer) noexcept
{
    if (std::strcmp(answer.name, bus::unknown_method) == 0)
        return true;
    return std::strcmp(answer.name, bus::access_denied) == 0 &&
           std::strncmp(answer.message, bus::refused_delegated, sizeof bus::refused_delegated - 1) != 0;
}

} // namespace

int write_add(const kestroval_param *params, service_answer *answer) noexcept
{
    if (params == nullptr)
        return EINVAL;
    long record = -1;
    if (int refusal = first_refusal(params, &record); refusal != 0) {
        if (answer != nullptr) {
            answer->error = refusal;
            answer->record = record;
        }
        return refusal;
    }
    // The service checks again, and alone can tell for a request that
    // races with another writer.
    service_answer first;
    int r = send_parameters(bus::add_parameters, params, &first);
    if (r == 0 || !answered_without_add(first)) {
        if (answer != nullptr)
            *answer = first;
        return r;
    }
    return send_parameters(bus::set_parameters, params, answer);
}

} // namespace kestroval
