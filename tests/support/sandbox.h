// SPDX-License-Identifier: LGPL-2.1-or-later
// The sandbox every test runs in: a private mount namespace with its own
// tmpfs on /run (holding /run/libkestroval) and its own user database, so
// the library's fixed paths are real paths that no other process sees.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "shared/device.h"

namespace sandbox {

inline constexpr const char *param_dir = kestroval::run_dir;

struct user {
    const char *login;
    uid_t uid;
    gid_t gid;
};

// The users of the sandbox's /etc/passwd.
inline constexpr user root{"root", 0, 0};
inline constexpr user daemon{"daemon", 1, 1};
inline constexpr user keystore{"keystore", 901, 901};
inline constexpr user stclient{"stclient", 902, 902};
inline constexpr user nobody{"nobody", 65534, 65534};
// A member of the parameter service's writers' group "kestroval" (950) by
// the group database alone, as the system bus's policy sees it.
inline constexpr user writer{"kwriter", 903, 903};
inline constexpr gid_t writers_gid = 950;
// The system bus daemon's own user, as Debian's configuration names it.
inline constexpr user messagebus{"messagebus", 100, 101};
// A uid the user database does not know.
inline constexpr user unknown{"(unknown)", 4242, 4242};

// While it lives, the sandbox's user database gives `who` a comment field
// of `size` bytes, so that its entry fits no small lookup buffer.
class long_user_entry {
public:
    long_user_entry(const user &who, std::size_t size);
    ~long_user_entry();
    long_user_entry(const long_user_entry &) = delete;
    long_user_entry &operator=(const long_user_entry &) = delete;
};

// The sandbox's /etc/passwd and /etc/group: a case may add a line to them.
std::string passwd_path();
std::string group_path();

// Enters the sandbox; called once by main before any test. Returns an empty
// text on success, or why the sandbox is unavailable.
std::string enter();

// Why the sandbox is unavailable, or empty when it is in use.
const std::string &unavailable_reason();

// Whether cases may switch to other users (the tests run as root).
bool can_switch_users();

// While it lives, dir (a folder of the machine's, such as /usr/lib or /etc)
// may be written in the sandbox alone: an overlay with its changes in the
// sandbox's /run. Over /etc, the sandbox's user database is put back on
// top.
class writable_overlay {
public:
    explicit writable_overlay(const char *dir);
    ~writable_overlay();
    writable_overlay(const writable_overlay &) = delete;
    writable_overlay &operator=(const writable_overlay &) = delete;

    // Empty when it is in place, or why not.
    const std::string &failure() const { return failure_; }

private:
    std::string dir_;
    std::string failure_;
    bool mounted_ = false;
};

// Empties the parameter directory, creating it when missing.
void reset_param_dir();
void remove_param_dir();

// Writes a parameter file with exactly these bytes.
void write_param(std::string_view name, std::string_view bytes, mode_t mode = 0644);
std::string param_path(std::string_view name);

} // namespace sandbox
