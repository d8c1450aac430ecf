// SPDX-License-Identifier: LGPL-2.1-or-later
// How the service words a refusal of its configuration folders (the
// defaults and the declarations): one wording for both, each naming what
// its files hold.
#pragma once

#include <cstddef>

#include "shared/conf_folders.h"

namespace kestrovald {

inline constexpr std::size_t longest_conf_path = 4096;

// What a pair of folders holds, as its messages name it.
struct conf_kind {
    const char *file;   // "defaults file"
    const char *files;  // "defaults files"
    const char *what;   // "the defaults"
    // Why a file may hold no more than the bound.
    const char *bound_reason;
};

inline constexpr conf_kind defaults_kind{
    "defaults file", "defaults files", "the defaults",
    "the most a defaults file may hold with these limits (--max-parameters, --max-unlisted, --max-value-bytes)"};
inline constexpr conf_kind declarations_kind{"declarations file", "declarations files", "the declarations",
                                             "the most a declarations file may hold"};

// A path as the log shows it, escaped as every text from outside is.
struct shown {
    explicit shown(const char *path) noexcept;
    char text[4 * (longest_conf_path + 256)];
};

// Writes the line that tells refusal into out (size bytes, terminated).
void conf_refusal_text(const conf_kind &kind, const kestroval::conf_refusal &refusal, char *out,
                       std::size_t size) noexcept;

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

private:
    char *first_;
    std::size_t size_;
};

} // namespace kestrovald
