// SPDX-License-Identifier: LGPL-2.1-or-later
#include "service_sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "service/daemon.h"
#include "service/shipped_policy.h"
#include "support/sandbox.h"

namespace bench {

bool enter_service_sandbox(const char *program)
{
    std::string why = sandbox::enter();
    // Both steps return an empty text on success, so the policy is set only inside the sandbox and
    // the check below reports whichever failed first.
    if (why.empty())
        why = service_test::use_shipped_policy();
    if (!why.empty()) {
        std::fprintf(stderr, "%s: no sandbox: %s\n", program, why.c_str());
        return false;
    }
    // A store directory that already exists is accepted as it is, contents and mode included; 0700
    // applies only to one made here.
    if (::mkdir(service_test::store_dir, 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: %s: %s\n", program, service_test::store_dir, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace bench
