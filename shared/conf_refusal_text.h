// SPDX-License-Identifier: LGPL-2.1-or-later
// The words of a refusal of the configuration folders (shared/conf_folders.h),
// one wording for the service's log and the tool's messages, each naming
// what its files hold.
#pragma once

#include <cstddef>

#include "shared/conf_folders.h"
#include "shared/escape.h"

namespace kestroval {

// What a pair of folders holds, as its messages name it.
struct conf_kind {
    const char *file;  // "defaults file"
    const char *files; // "defaults files"
    const char *what;  // "the defaults"
    // Why a file may hold no more than the bound.
    const char *bound_reason;
};

inline constexpr conf_kind defaults_kind{
    "defaults file", "defaults files", "the defaults",
    "the most a defaults file may hold with these limits (--max-parameters, --max-unlisted, --max-value-bytes)"};
inline constexpr conf_kind declarations_kind{"declarations file", "declarations files", "the declarations",
                                             "the most a declarations file may hold"};

// Whether the words are told after the refusal's path ("PATH: WORDS"), or
// stand alone, naming their paths themselves.
bool conf_refusal_follows_path(const conf_refusal &refusal) noexcept;

// Writes the words of refusal into out (size bytes, terminated); the other
// paths they name are escaped in form.
void conf_refusal_words(const conf_kind &kind, const conf_refusal &refusal, escape_form form, char *out,
                        std::size_t size) noexcept;

// Writes into out (size bytes, terminated) why file may not hold a default
// of a name published for group alone (readers=GROUP, group escaped in
// form), as conf_secret_kept found.
void conf_secret_words(conf_secret problem, const conf_file &file, const char *group, escape_form form, char *out,
                       std::size_t size) noexcept;

} // namespace kestroval
