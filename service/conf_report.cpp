// SPDX-License-Identifier: LGPL-2.1-or-later
#include "conf_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log.h"

namespace kestrovald {

// Turns refusals of configuration files into log lines. A refusal is worded first, its path
// escaped through a shown where the words need one in front, then handed to report, which formats
// and logs it and may keep the first line for the caller.
shown::shown(const char *path) noexcept
{
    log_escape(path, text, sizeof text);
}

conf_reporter::conf_reporter(char *first, std::size_t size) noexcept : first_(first), size_(size)
{
    if (first_ != nullptr && size_ > 0)
        first_[0] = '\0';
}

void conf_reporter::report(const char *format, ...) noexcept
{
    char line[2 * longest_conf_path];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log_line(SD_ERR, "%s", line);
    // An empty first_ means nothing is kept yet; later lines are logged only.
    if (first_ != nullptr && size_ > 0 && first_[0] == '\0')
        std::snprintf(first_, size_, "%s", line);
}

void conf_reporter::report_refusal(const conf_kind &kind, const kestroval::conf_refusal &refusal) noexcept
{
    char words[2 * longest_conf_path];
    kestroval::conf_refusal_words(kind, refusal, kestroval::escape_form::quoted, words, sizeof words);
    if (kestroval::conf_refusal_follows_path(refusal))
        report("%s: %s", shown(refusal.path).text, words);
    else
        report("%s", words);
}

} // namespace kestrovald
