// SPDX-License-Identifier: LGPL-2.1-or-later
#include "name_operands.h"

#include <cerrno>
#include <cstring>

#include "messages.h"
#include "options.h"
#include "shared/param_name.h"

namespace tool {

int check_names(const command &cmd, int count, char *const *names)
{
    // With count 0 nothing is checked, so keep_going does not tell the caller that a name was
    // given.
    for (int i = 0; i < count; i++)
        if (!kestroval::param_name_is_valid(names[i]))
            return usage_error_about(cmd, names[i], "%s", explain(operation::read, EINVAL));
    return keep_going;
}

bool is_selected(const char *name, int count, char *const *names)
{
    // Without this test the loop would match nothing and an empty list would select no name.
    if (count == 0)
        return true;
    for (int i = 0; i < count; i++)
        if (std::strcmp(name, names[i]) == 0)
            return true;
    return false;
}

} // namespace tool
