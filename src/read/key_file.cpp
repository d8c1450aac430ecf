// SPDX-License-Identifier: LGPL-2.1-or-later
#include "read/key_file.h"

#include <array>
#include <cerrno>
#include <string_view>

#include <unistd.h>

#include "shared/device.h"
#include "shared/user_lookup.h"

namespace kestroval {
namespace {

struct key_file {
    std::string_view login;
    const char *file;
};

constexpr auto keystore_file = key_file_name("keystore");
constexpr auto stclient_file = key_file_name("stclient");
constexpr auto daemon_file = key_file_name("daemon");

// Each of these users reads the key parameter from a file of its own.
constexpr std::array<key_file, 3> key_files{{
    {"keystore", keystore_file.data()},
    {"stclient", stclient_file.data()},
    {"daemon", daemon_file.data()},
}};

const char *key_file_of(const char *login) noexcept
{
    for (const key_file &row : key_files)
        if (row.login == login)
            return row.file;
    return key_param;
}

} // namespace

const char *key_file_for_caller() noexcept
{
    user_entry user;
    int r = user_by_uid(::geteuid(), user);
    if (r > 0)
        return key_file_of(user.pw.pw_name);
    // An entry that cannot be held: never taken for a failed lookup, which
    // would read another user's key.
    if (r == -ENOMEM || r == -ERANGE) {
        errno = ENOMEM;
        return nullptr;
    }
    // No entry, or a lookup that failed: no redirection.
    return key_param;
}

} // namespace kestroval
