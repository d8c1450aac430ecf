// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/conf_refusal_text.h"

#include <cstdio>
#include <cstring>

#include "shared/file_type.h"

namespace kestroval {
namespace {

// A path named inside the words, escaped.
struct escaped {
    escaped(const char *path, escape_form form) noexcept
    {
        // A null path is written as an empty text, so escape_text gets a string either way.
        escape_text(path != nullptr ? path : "", text, sizeof text, form);
    }
    // The buffer is part of the object, so the text of a temporary stays valid until the snprintf
    // call that uses it has returned.
    char text[4 * 4096 + 8];
};

} // namespace

bool conf_refusal_follows_path(const conf_refusal &refusal) noexcept
{
    // Only too_many concerns two folders at once and names both in its words; the others leave
    // refusal.path to be told ahead of them.
    return refusal.problem != conf_problem::too_many;
}

void conf_refusal_words(const conf_kind &kind, const conf_refusal &refusal, escape_form form, char *out,
                        std::size_t size) noexcept
{
    // Errors are kept as negative errno values, so -ENOENT is turned back to ENOENT here; kinds
    // without an error carry 0 and leave this text unused.
    const char *error = std::strerror(-refusal.error);
    switch (refusal.problem) {
    case conf_problem::root_unopened:
        std::snprintf(out, size, "cannot open the root of %s: %s", kind.what, error);
        return;
    case conf_problem::refused:
    case conf_problem::not_regular: {
        // A link's target is told with the file it stands for.
        char context[sizeof escaped::text + 64] = "";
        // The link wins over below, and with neither the context stays empty. A folder refused
        // with below set gives "not owned by root: refused, with every defaults file below it".
        if (refusal.link_of != nullptr)
            std::snprintf(context, sizeof context, " (the target of %s)", escaped(refusal.link_of, form).text);
        else if (refusal.below)
            std::snprintf(context, sizeof context, ", with every %s below it", kind.file);
        if (refusal.problem == conf_problem::refused)
            std::snprintf(out, size, "%s: refused%s", refusal.why, context);
        else
            std::snprintf(out, size, "%s, not a regular file%s", file_type_text(refusal.mode), context);
        return;
    }
    case conf_problem::unreadable:
        std::snprintf(out, size, "cannot read %s: %s", kind.what, error);
        return;
    case conf_problem::too_many:
        // The count includes the files past the limit: 128 listed and 2 beyond give 130, more than
        // 128.
        std::snprintf(out, size, "%s and %s hold %zu %s, more than the %zu the service reads",
                      escaped(refusal.path, form).text, escaped(refusal.other, form).text, refusal.count, kind.files,
                      refusal.limit);
        return;
    case conf_problem::long_name:
        // The path told ahead is the folder's; the name itself is not repeated.
        std::snprintf(out, size, "a file name of more than %zu bytes", refusal.limit);
        return;
    case conf_problem::unlisted:
        std::snprintf(out, size, "cannot list %s: %s", kind.what, error);
        return;
    case conf_problem::dangling:
        std::snprintf(out, size, "a dangling symbolic link: %s does not exist", escaped(refusal.other, form).text);
        return;
    case conf_problem::removed:
        std::snprintf(out, size, "removed while it was read");
        return;
    case conf_problem::too_big:
        std::snprintf(out, size, "more than %zu bytes, %s", refusal.limit, kind.bound_reason);
        return;
    case conf_problem::read_failed:
        std::snprintf(out, size, "cannot read it: %s", error);
        return;
    case conf_problem::replaced:
        std::snprintf(out, size, "replaced while it was read");
        return;
    }
    // Reached only by a value outside the enumerators, so out is still written.
    std::snprintf(out, size, "refused");
}

void conf_secret_words(conf_secret problem, const conf_file &file, const char *group, escape_form form, char *out,
                       std::size_t size) noexcept
{
    escaped name(group, form);
    char found[sizeof escaped::text + 128];
    if (problem == conf_secret::group_read)
        std::snprintf(found, sizeof found, "whose group may read it only when that group is root's or %s, not one "
                      "of group %lu and mode %04o", name.text, static_cast<unsigned long>(file.group),
                      static_cast<unsigned>(file.mode));
    else
        std::snprintf(found, sizeof found, "that others cannot read, not one of mode %04o",
                      static_cast<unsigned>(file.mode));
    std::snprintf(out, size, "readers=%s keeps it from others: its default belongs in a file %s (0600, 0400, or "
                  "0640 and 0440 of root:root or root:%s)", name.text, found, name.text);
}

} // namespace kestroval
