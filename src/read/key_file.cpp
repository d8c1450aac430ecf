// SPDX-License-Identifier: LGPL-2.1-or-later
#include "read/key_file.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

#include "common/malloc_ptr.h"

namespace kestroval {
namespace {

struct key_file {
    std::string_view login;
    const char *file;
};

// Each of these users reads the key parameter from a file of its own.
constexpr std::array<key_file, 3> key_files{{
    {"keystore", "VURNNSKEY-keystore"},
    {"stclient", "VURNNSKEY-stclient"},
    {"daemon", "VURNNSKEY-daemon"},
}};

// The lookup's buffer starts at the C library's own suggestion and doubles
// while the entry does not fit, up to this: far beyond any real entry, and
// still a bounded amount of memory.
constexpr std::size_t default_entry_size = 1024;
constexpr std::size_t largest_entry_size = std::size_t{1} << 20;

std::size_t first_entry_size() noexcept
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (suggested <= 0)
        return default_entry_size;
    auto size = static_cast<unsigned long>(suggested);
    return size < largest_entry_size ? static_cast<std::size_t>(size) : largest_entry_size;
}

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
    uid_t uid = ::geteuid();
    for (std::size_t size = first_entry_size();; size *= 2) {
        malloc_ptr<char> buffer(static_cast<char *>(std::malloc(size)));
        if (!buffer) {
            errno = ENOMEM;
            return nullptr;
        }
        struct passwd entry;
        struct passwd *found = nullptr;
        int error = ::getpwuid_r(uid, &entry, buffer.get(), size, &found);
        if (error == 0 && found != nullptr)
            return key_file_of(found->pw_name);
        // No entry, or a lookup that failed: no redirection.
        if (error != ERANGE)
            return key_param;
        if (size >= largest_entry_size) {
            errno = ENOMEM;
            return nullptr;
        }
    }
}

} // namespace kestroval
