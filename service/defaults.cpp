// SPDX-License-Identifier: LGPL-2.1-or-later
#include "defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "log.h"
#include "request.h"
#include "shared/conf_folders.h"
#include "shared/conf_refusal_text.h"
#include "shared/param_name.h"
#include "shared/param_type.h"
#include "shared/read_to_end.h"
#include "shared/record_text.h"
#include "shared/utf8.h"

namespace kestrovald {
namespace {


// The most bytes a defaults file may hold: every parameter the limits
// allow at its longest, one a line, and room for comments besides. Past
// it, a file cannot be one the service takes, and it is not read on.
std::size_t size_bound(const request_limits &limits) noexcept
{
    // 64 KiB on top of the records, so a file already at the limits may still carry comments.
    constexpr std::size_t comments = std::size_t{64} << 10;
    std::size_t records = 0, line = 0, bytes = 0, bound = 0;
    // With 60 listed and 16 unlisted parameters there are 76 records, each up to the longest name,
    // two more bytes and the longest value. Each step is checked for overflow, because a wrapped
    // product would give a small bound and refuse files that are within the limits; an overflow
    // gives no bound at all.
    if (__builtin_add_overflow(limits.max_parameters, limits.max_unlisted, &records) ||
        __builtin_add_overflow(kestroval::max_name_length + 2, limits.max_value_bytes, &line) ||
        __builtin_mul_overflow(records, line, &bytes) || __builtin_add_overflow(bytes, comments, &bound))
        return kestroval::no_size_bound;
    return bound;
}

// One reading of the folders into out_. The static members are the plain callbacks that the walk
// and the record parser take, each getting the loader back through context. It holds references to
// its arguments, so it must not outlive the call that made it.
class loader {
public:
    loader(const char *root, const request_limits &limits, const param_set *keep, owner_check owners,
           const service_schema &schema, param_set &out, char *first_refusal, std::size_t size) noexcept
        : root_text_(root), limits_(limits), keep_(keep), owners_(owners), schema_(schema), out_(out),
          reporter_(first_refusal, size), bound_(size_bound(limits))
    {
    }

    int run() noexcept
    {
        kestroval::conf_folders pair{root_text_, "defaults.d", owners_ == owner_check::root, bound_,
                                       kestroval::most_conf_files};
        // The callbacks have filled out_ by the time this returns. A refusal ends the run before
        // the counts are looked at, since they mean nothing over a partial set.
        if (int r = kestroval::read_conf_folders(pair, tell, take_file, this); r < 0)
            return r;
        // Both counts, over what every file leaves together, with the names
        // a clear keeps beside them.
        if (keep_ != nullptr) {
            char why[512];
            if (!clear_fits(out_, *keep_, nullptr, limits_, why, sizeof why)) {
                reporter_.report("%s", why);
                return -EINVAL;
            }
        }
        return 0;
    }

private:
    static void tell(void *context, const kestroval::conf_refusal &refusal) noexcept
    {
        static_cast<loader *>(context)->reporter_.report_refusal(defaults_kind, refusal);
    }

    static int take_file(void *context, const kestroval::conf_file &file) noexcept
    {
        auto &self = *static_cast<loader *>(context);
        // Set before the parse, because take() reaches secret_refusal(), which judges the mode and
        // group of this very file.
        self.file_ = &file;
        kestroval::record_error error;
        if (!kestroval::parse_records(file.bytes, file.size, kestroval::record_form::lines, take, &self, &error)) {
            self.reporter_.report("%s, line %zu: %s", shown(file.path).text, error.number, error.reason);
            return -EINVAL;
        }
        return 0;
    }

    static const char *take(void *context, std::size_t, const char *name, const char *value) noexcept
    {
        // A null return accepts the record. Any other text must outlive this call: it is a
        // literal, strerror's, or held in why_.
        auto &self = *static_cast<loader *>(context);
        // A value of exactly max_value_bytes passes.
        if (std::strlen(value) > self.limits_.max_value_bytes)
            return "the value is longer than --max-value-bytes";
        if (!kestroval::is_valid_utf8(name) || !kestroval::is_valid_utf8(value))
            return "not valid UTF-8, which no request can carry";
        if (const char *why = self.breaks_declaration(name, value))
            return why;
        // Stored last, so that only a record that passed every rule enters the set.
        return self.out_.set(name, value) < 0 ? std::strerror(ENOMEM) : nullptr;
    }

    // Why the default breaks the declaration that covers name, with where
    // that was declared; null when it keeps it.
    const char *breaks_declaration(const char *name, const char *value) noexcept
    {
        const auto *e = schema_.find(name);
        if (e == nullptr)
            return nullptr;
        const kestroval::declaration &d = e->decl;
        // One reason is given for each record, the type first, then write-once, then the secrecy
        // of the file. The type's text stays empty unless the type is what was broken, so the
        // other two reasons end without it.
        const char *rule = kestroval::check_param_value(d.type, value);
        char type[128] = "";
        if (rule != nullptr)
            std::snprintf(type, sizeof type, " (%.*s)", static_cast<int>(d.type_text.size()), d.type_text.data());
        else if (d.write_once)
            rule = "write-once: it takes no default, which the first start would store for good";
        else
            rule = secret_refusal(name);
        if (rule == nullptr)
            return nullptr;
        // The temporary that escapes the path lives until snprintf returns, which is long enough
        // as the text is copied into why_. The rule may point into secret_, so that has to be a
        // buffer apart from why_.
        std::snprintf(why_, sizeof why_, "%s%s, as declared in %s, line %zu", rule, type,
                      shown(schema_.decls.path_of(*e)).text, schema_.decls.line_of(*e));
        return why_;
    }

    // Why the file being read may not hold the default of name, a name
    // published for its readers= group alone; null when it may.
    const char *secret_refusal(const char *name) noexcept
    {
        gid_t gid;
        // gid is set only when this is true; a name without a readers' group may stand in any
        // file.
        if (!schema_.reader_gid(name, &gid))
            return nullptr;
        auto problem = kestroval::conf_secret_kept(*file_, gid, owners_ == owner_check::root);
        if (problem == kestroval::conf_secret::kept)
            return nullptr;
        std::string_view group = schema_.decls.table.readers_for(name);
        // A terminated copy, since the view into the declarations need not end in a null byte.
        char text[256];
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(group.size()), group.data());
        kestroval::conf_secret_words(problem, *file_, text, kestroval::escape_form::quoted, secret_, sizeof secret_);
        return secret_;
    }

    const char *root_text_;
    const request_limits &limits_;
    const param_set *keep_;
    owner_check owners_;
    const service_schema &schema_;
    param_set &out_;
    conf_reporter reporter_;
    std::size_t bound_;
    // The file whose records are being taken.
    const kestroval::conf_file *file_ = nullptr;
    // Members and not locals, because pointers to them are returned up to the parser.
    char secret_[longest_conf_path];
    char why_[2 * longest_conf_path];
};

} // namespace

int defaults_load(const char *root, const request_limits &limits, const param_set *keep, owner_check owners,
                  const service_schema &schema, param_set &out, char *first_refusal, std::size_t size) noexcept
{
    // Filled apart and swapped in only on success, so a refused reading leaves out as the caller
    // had it.
    param_set loaded;
    if (int r = loader(root, limits, keep, owners, schema, loaded, first_refusal, size).run(); r < 0)
        return r;
    out.swap(loaded);
    return 0;
}

} // namespace kestrovald
