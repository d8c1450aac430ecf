// SPDX-License-Identifier: LGPL-2.1-or-later
// Cases run the tool and the service as other users, who must reach the
// build tree. A clone in a private folder (mktemp -d makes it 0700) is
// opened to them in the sandbox's mount namespace alone: every folder on the
// way that others may not search gets a stand-in that they may, showing the
// same entries. Nothing outside the namespace changes.
#pragma once

#include <string>

namespace sandbox {

// Makes every folder leading to path searchable by other users. Returns an
// empty text on success, or what failed. Needs root in the mount namespace.
std::string open_to_other_users(const char *path);

} // namespace sandbox
