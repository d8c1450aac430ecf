// SPDX-License-Identifier: LGPL-2.1-or-later
#include "request.h"

#include <cerrno>
#include <cstring>

#include "messages.h"
#include "options.h"

namespace tool {

int make_request(const command &cmd, int count, char **operands, request &out)
{
    if (count == 0)
        return usage_error(&cmd, "missing NAME=VALUE");
    // Every operand is checked before any is split, so a message quotes
    // the operand as it was given.
    for (int i = 0; i < count; i++) {
        const char *equals = std::strchr(operands[i], '=');
        if (equals == nullptr)
            return usage_error(&cmd, "'%s' is not of the form NAME=VALUE", operands[i]);
        if (equals == operands[i])
            return usage_error(&cmd, "'%s' has no NAME before \"=\"", operands[i]);
    }
    out.reset(static_cast<kestroval_param *>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(kestroval_param))));
    if (!out) {
        report(cmd.name, "%s", std::strerror(ENOMEM));
        return exit_failed;
    }
    for (int i = 0; i < count; i++) {
        char *equals = std::strchr(operands[i], '=');
        *equals = '\0';
        out[i] = {operands[i], equals + 1};
    }
    return keep_going;
}

} // namespace tool
