// SPDX-License-Identifier: LGPL-2.1-or-later
#include "conf_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "shared/file_type.h"

namespace kestrovald {

shown::shown(const char *path) noexcept
{
    log_escape(path, text, sizeof text);
}

void conf_refusal_text(const conf_kind &kind, const kestroval::conf_refusal &refusal, char *out,
                       std::size_t size) noexcept
{
    using kestroval::conf_problem;
    shown path(refusal.path);
    const char *error = std::strerror(-refusal.error);
    switch (refusal.problem) {
    case conf_problem::root_unopened:
        std::snprintf(out, size, "%s: cannot open the root of %s: %s", path.text, kind.what, error);
        return;
    case conf_problem::refused:
    case conf_problem::not_regular: {
        // A link's target is told with the file it stands for.
        char context[sizeof path.text + 64] = "";
        if (refusal.link_of != nullptr)
            std::snprintf(context, sizeof context, " (the target of %s)", shown(refusal.link_of).text);
        else if (refusal.below)
            std::snprintf(context, sizeof context, ", with every %s below it", kind.file);
        if (refusal.problem == conf_problem::refused)
            std::snprintf(out, size, "%s: %s: refused%s", path.text, refusal.why, context);
        else
            std::snprintf(out, size, "%s: %s, not a regular file%s", path.text,
                          kestroval::file_type_text(refusal.mode), context);
        return;
    }
    case conf_problem::unreadable:
        std::snprintf(out, size, "%s: cannot read %s: %s", path.text, kind.what, error);
        return;
    case conf_problem::too_many:
        std::snprintf(out, size, "%s and %s hold %zu %s, more than the %zu the service reads", refusal.path,
                      refusal.other, refusal.count, kind.files, refusal.limit);
        return;
    case conf_problem::long_name:
        std::snprintf(out, size, "%s: a file name of more than %zu bytes", path.text, refusal.limit);
        return;
    case conf_problem::unlisted:
        std::snprintf(out, size, "%s: cannot list %s: %s", path.text, kind.what, error);
        return;
    case conf_problem::dangling:
        std::snprintf(out, size, "%s: a dangling symbolic link: %s does not exist", path.text,
                      shown(refusal.other).text);
        return;
    case conf_problem::removed:
        std::snprintf(out, size, "%s: removed while it was read", path.text);
        return;
    case conf_problem::too_big:
        std::snprintf(out, size, "%s: more than %zu bytes, %s", path.text, refusal.limit, kind.bound_reason);
        return;
    case conf_problem::read_failed:
        std::snprintf(out, size, "%s: cannot read it: %s", path.text, error);
        return;
    case conf_problem::replaced:
        std::snprintf(out, size, "%s: replaced while it was read", path.text);
        return;
    }
    std::snprintf(out, size, "%s: refused", path.text);
}

} // namespace kestrovald

namespace kestrovald {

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
    if (first_ != nullptr && size_ > 0 && first_[0] == '\0')
        std::snprintf(first_, size_, "%s", line);
}

} // namespace kestrovald
