// SPDX-License-Identifier: LGPL-2.1-or-later
#include "defaults.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "request.h"
#include "shared/conf_folders.h"
#include "shared/file_type.h"
#include "shared/param_name.h"
#include "shared/read_to_end.h"
#include "shared/record_text.h"
#include "shared/utf8.h"

namespace kestrovald {
namespace {

constexpr std::size_t longest_path = 4096;

// The most bytes a defaults file may hold: every parameter the limits
// allow at its longest, one a line, and room for comments besides. Past
// it, a file cannot be one the service takes, and it is not read on.
std::size_t size_bound(const request_limits &limits) noexcept
{
    constexpr std::size_t comments = std::size_t{64} << 10;
    std::size_t records = 0, line = 0, bytes = 0, bound = 0;
    if (__builtin_add_overflow(limits.max_parameters, limits.max_unlisted, &records) ||
        __builtin_add_overflow(kestroval::max_name_length + 2, limits.max_value_bytes, &line) ||
        __builtin_mul_overflow(records, line, &bytes) || __builtin_add_overflow(bytes, comments, &bound))
        return kestroval::no_size_bound;
    return bound;
}

// A path as the log shows it, escaped as every text from outside is.
struct shown {
    explicit shown(const char *path) noexcept { log_escape(path, text, sizeof text); }
    char text[4 * (longest_path + 256)];
};

class loader {
public:
    loader(const char *root, const request_limits &limits, const param_set *keep, owner_check owners,
           param_set &out, char *first_refusal, std::size_t size) noexcept
        : root_text_(root), limits_(limits), keep_(keep), owners_(owners), out_(out), first_(first_refusal),
          first_size_(size), bound_(size_bound(limits))
    {
        if (first_ != nullptr && first_size_ > 0)
            first_[0] = '\0';
    }

    int run() noexcept
    {
        kestroval::conf_folders pair{root_text_, "defaults.d", owners_ == owner_check::root, bound_,
                                       kestroval::most_conf_files};
        if (int r = kestroval::read_conf_folders(pair, tell, take_file, this); r < 0)
            return r;
        // Both counts, over what every file leaves together, with the names
        // a clear keeps beside them.
        if (keep_ != nullptr) {
            char why[512];
            if (!clear_fits(out_, *keep_, nullptr, limits_, why, sizeof why)) {
                report("%s", why);
                return -EINVAL;
            }
        }
        return 0;
    }

private:
    // Logs one refusal or failure, and keeps the first for the caller.
    __attribute__((format(printf, 2, 3))) void report(const char *format, ...) noexcept
    {
        char line[2 * longest_path];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log_line(SD_ERR, "%s", line);
        if (first_ != nullptr && first_size_ > 0 && first_[0] == '\0')
            std::snprintf(first_, first_size_, "%s", line);
    }

    static void tell(void *context, const kestroval::conf_refusal &refusal) noexcept
    {
        static_cast<loader *>(context)->tell(refusal);
    }

    void tell(const kestroval::conf_refusal &refusal) noexcept
    {
        using kestroval::conf_problem;
        shown path(refusal.path);
        const char *error = std::strerror(-refusal.error);
        switch (refusal.problem) {
        case conf_problem::root_unopened:
            report("%s: cannot open the root of the defaults: %s", path.text, error);
            break;
        case conf_problem::refused:
        case conf_problem::not_regular: {
            // A link's target is told with the file it stands for.
            char context[sizeof path.text + 32] = "";
            if (refusal.link_of != nullptr)
                std::snprintf(context, sizeof context, " (the target of %s)", shown(refusal.link_of).text);
            else if (refusal.below)
                std::snprintf(context, sizeof context, ", with every defaults file below it");
            if (refusal.problem == conf_problem::refused)
                report("%s: %s: refused%s", path.text, refusal.why, context);
            else
                report("%s: %s, not a regular file%s", path.text, kestroval::file_type_text(refusal.mode),
                       context);
            break;
        }
        case conf_problem::unreadable:
            report("%s: cannot read the defaults: %s", path.text, error);
            break;
        case conf_problem::too_many:
            report("%s and %s hold %zu defaults files, more than the %zu the service reads", refusal.path,
                   refusal.other, refusal.count, refusal.limit);
            break;
        case conf_problem::long_name:
            report("%s: a file name of more than %zu bytes", path.text, refusal.limit);
            break;
        case conf_problem::unlisted:
            report("%s: cannot list the defaults: %s", path.text, error);
            break;
        case conf_problem::dangling:
            report("%s: a dangling symbolic link: %s does not exist", path.text, shown(refusal.other).text);
            break;
        case conf_problem::removed:
            report("%s: removed while it was read", path.text);
            break;
        case conf_problem::too_big:
            report("%s: more than %zu bytes, the most a defaults file may hold with these limits "
                   "(--max-parameters, --max-unlisted, --max-value-bytes)",
                   path.text, refusal.limit);
            break;
        case conf_problem::read_failed:
            report("%s: cannot read it: %s", path.text, error);
            break;
        case conf_problem::replaced:
            report("%s: replaced while it was read", path.text);
            break;
        }
    }

    static int take_file(void *context, const kestroval::conf_file &file) noexcept
    {
        auto &self = *static_cast<loader *>(context);
        kestroval::record_error error;
        if (!kestroval::parse_records(file.bytes, file.size, kestroval::record_form::lines, take, &self, &error)) {
            self.report("%s, line %zu: %s", shown(file.path).text, error.number, error.reason);
            return -EINVAL;
        }
        return 0;
    }

    static const char *take(void *context, std::size_t, const char *name, const char *value) noexcept
    {
        auto &self = *static_cast<loader *>(context);
        if (std::strlen(value) > self.limits_.max_value_bytes)
            return "the value is longer than --max-value-bytes";
        if (!kestroval::is_valid_utf8(name) || !kestroval::is_valid_utf8(value))
            return "not valid UTF-8, which no request can carry";
        return self.out_.set(name, value) < 0 ? std::strerror(ENOMEM) : nullptr;
    }

    const char *root_text_;
    const request_limits &limits_;
    const param_set *keep_;
    owner_check owners_;
    param_set &out_;
    char *first_;
    std::size_t first_size_;
    std::size_t bound_;
};

} // namespace

int defaults_load(const char *root, const request_limits &limits, const param_set *keep, owner_check owners,
                  param_set &out, char *first_refusal, std::size_t size) noexcept
{
    param_set loaded;
    if (int r = loader(root, limits, keep, owners, loaded, first_refusal, size).run(); r < 0)
        return r;
    out.swap(loaded);
    return 0;
}

} // namespace kestrovald
