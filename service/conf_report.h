// SPDX-License-Identifier: LGPL-2.1-or-later
// How the service words a refusal of its configuration folders (the
// defaults and the declarations): one wording for both, each naming what
// its files hold.
#pragma once

#include <cstddef>

#include "shared/conf_folders.h"
#include "shared/conf_refusal_text.h"

namespace kestrovald {

inline constexpr std::size_t longest_conf_path = 4096;

using kestroval::conf_kind;
using kestroval::declarations_kind;
using kestroval::defaults_kind;

// A path as the log shows it, escaped as every text from outside is.
struct shown {
    explicit shown(const char *path) noexcept;
    char text[4 * (longest_conf_path + 256)];
};

} // namespace kestrovald

namespace kestrovald {

// Whose the files must be: the device's (root's) at a start, anyone's in an
// image's build tree, which belongs to the build user.
enum class owner_check { root, none };

// Logs each refusal of a loader, and keeps the first for a caller that
// answers with it (a clear's refusal), size bytes, terminated.
class conf_reporter {
public:
    conf_reporter(char *first, std::size_t size) noexcept;
    __attribute__((format(printf, 2, 3))) void report(const char *format, ...) noexcept;
    // The line that tells a refusal of the folders' walk, in the words of
    // kind's files.
    void report_refusal(const conf_kind &kind, const kestroval::conf_refusal &refusal) noexcept;

private:
    char *first_;
    std::size_t size_;
};

} // namespace kestrovald
