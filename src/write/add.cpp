// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cerrno>

#include "export.h"
#include "kestroval.h"
#include "read/param_file.h"
#include "shared/malloc_ptr.h"
#include "shared/param_name.h"
#include "write/service.h"
#include "write/set.h"

namespace kestroval {
namespace {

// The error number of the first record that keeps the request from being
// sent, or 0 when every record may be added. A parameter exists when its
// file can be read, exactly as a direct read sees it: "VURNNSKEY" through
// the caller's own file, and "HWID" without its override.
int first_refusal(const kestroval_param *params) noexcept
{
    for (const kestroval_param *param = params; param->name != nullptr; param++) {
        if (param->value == nullptr || !param_name_is_valid(param->name))
            return EINVAL;
        malloc_ptr<char> existing(param_file_read(param->name));
        if (existing)
            return EEXIST;
        if (errno != ENOENT)
            return errno;
    }
    return 0;
}

} // namespace
} // namespace kestroval

extern "C" KESTROVAL_EXPORT int kestroval_add(const kestroval_param *params)
{
    using namespace kestroval;
    if (params == nullptr)
        return report(EINVAL);
    int refusal = first_refusal(params);
    return report(refusal != 0 ? refusal : send_parameters(params));
}
