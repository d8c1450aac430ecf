// SPDX-License-Identifier: LGPL-2.1-or-later
#include "defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "log.h"
#include "request.h"
#include "shared/dir_entries.h"
#include "shared/param_name.h"
#include "shared/read_to_end.h"
#include "shared/record_text.h"
#include "shared/unique_fd.h"
#include "shared/utf8.h"
#include "whole_file.h"

namespace kestrovald {
namespace {

constexpr std::size_t most_files = 128;
constexpr std::size_t longest_path = 512;

// The names of the *.conf files of the two folders, each once: an
// administrator's file stands in for the image's of the same name.
struct file_list {
    struct file {
        char name[256];
        bool admin;
    };
    file files[most_files];
    std::size_t count = 0;
};

bool is_conf(const char *name) noexcept
{
    std::size_t length = std::strlen(name);
    return length > 5 && std::strcmp(name + length - 5, ".conf") == 0 && name[0] != '.';
}

// Whether st may hold defaults: root's (when asked), and written by no one
// but root.
const char *refusal(const struct stat &st, owner_check owners) noexcept
{
    if (owners == owner_check::root && st.st_uid != 0)
        return "not owned by root";
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && (owners == owner_check::none || st.st_gid != 0)))
        return "writable by others than root";
    return nullptr;
}

class loader {
public:
    loader(const char *root, const request_limits &limits, owner_check owners, param_set &out) noexcept
        : root_(root), limits_(limits), owners_(owners), out_(out)
    {
    }

    int run() noexcept
    {
        // Every refusal is told, not only the first.
        file_list list;
        bool good = list_folder(vendor_defaults_dir, false, list) == 0;
        good = list_folder(admin_defaults_dir, true, list) == 0 && good;
        if (!good)
            return -EINVAL;
        // In the byte order of the names.
        std::qsort(list.files, list.count, sizeof list.files[0],
                   [](const void *a, const void *b) {
                       return std::strcmp(static_cast<const file_list::file *>(a)->name,
                                          static_cast<const file_list::file *>(b)->name);
                   });
        for (std::size_t i = 0; i < list.count; i++)
            good = read_file(list.files[i]) == 0 && good;
        if (!good)
            return -EINVAL;
        // Both counts, over what every file leaves together.
        std::size_t listed = listed_count(out_), unlisted = out_.size() - listed;
        if (listed > limits_.max_parameters) {
            log_line(SD_ERR, "the defaults hold %zu parameters, more than the limit of %zu (--max-parameters)",
                     listed, limits_.max_parameters);
            return -EINVAL;
        }
        if (unlisted > limits_.max_unlisted) {
            log_line(SD_ERR, "the defaults hold %zu key files and overrides, more than the limit of %zu "
                     "(--max-unlisted)", unlisted, limits_.max_unlisted);
            return -EINVAL;
        }
        return 0;
    }

private:
    // The path, for opening, and as the log shows it: a name is escaped
    // as every text from outside is.
    // -ENAMETOOLONG (and logged) when it does not fit: a cut path could
    // name another file, or none, and pass for absent.
    int path_of(const char *dir, const char *name, char (&out)[longest_path]) const noexcept
    {
        const char *slash = name[0] != '\0' ? "/" : "";
        int n = std::snprintf(out, sizeof out, "%s%s%s%s", root_, dir, slash, name);
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof out)
            return 0;
        char escaped[4 * longest_path];
        log_escape(name, escaped, sizeof escaped);
        return log_errno(SD_ERR, -ENAMETOOLONG, "%s%s%s%s: cannot read the defaults: %m", root_, dir, slash,
                         escaped);
    }

    static void shown(const char *path, char (&out)[4 * longest_path]) noexcept
    {
        log_escape(path, out, sizeof out);
    }

    // Each of the functions below returns 0, or a negative errno once it
    // has logged what breaks a rule (-EINVAL) or what failed.
    int list_folder(const char *dir, bool admin, file_list &list) noexcept
    {
        char path[longest_path];
        if (int r = path_of(dir, "", path); r < 0)
            return r;
        kestroval::unique_fd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            if (errno == ENOENT)
                return 0;
            return log_errno(SD_ERR, -errno, "%s: cannot read the defaults: %m", path);
        }
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return log_errno(SD_ERR, -errno, "%s: %m", path);
        if (const char *why = refusal(st, owners_)) {
            log_line(SD_ERR, "%s: %s: refused, with every defaults file in it", path, why);
            return -EINVAL;
        }
        bool ok = true;
        int r = kestroval::for_each_entry(fd.get(), [&](const struct dirent &entry) {
            if (!is_conf(entry.d_name))
                return 0;
            for (std::size_t i = 0; i < list.count; i++) {
                if (std::strcmp(list.files[i].name, entry.d_name) == 0) {
                    list.files[i].admin = admin;
                    return 0;
                }
            }
            if (list.count == most_files) {
                log_line(SD_ERR, "%s: more than %zu defaults files", path, most_files);
                ok = false;
                return 0;
            }
            // Past NAME_MAX bytes: only where a file system does not keep
            // to it (names stored as UTF-16 units, FUSE).
            if (std::strlen(entry.d_name) >= sizeof list.files[0].name) {
                log_line(SD_ERR, "%s: a file name of more than %zu bytes", path, sizeof list.files[0].name - 1);
                ok = false;
                return 0;
            }
            std::strcpy(list.files[list.count].name, entry.d_name);
            list.files[list.count++].admin = admin;
            return 0;
        });
        if (r < 0)
            return log_errno(SD_ERR, r, "%s: cannot list the defaults: %m", path);
        return ok ? 0 : -EINVAL;
    }

    int read_file(const file_list::file &f) noexcept
    {
        char path[longest_path], escaped[4 * longest_path];
        if (int r = path_of(f.admin ? admin_defaults_dir : vendor_defaults_dir, f.name, path); r < 0)
            return r;
        shown(path, escaped);
        file_kind kind;
        byte_buffer bytes;
        struct stat st {};
        int r = read_whole_file(AT_FDCWD, path, kestroval::no_size_bound, &kind, bytes, links::followed, &st);
        if (r < 0)
            return log_errno(SD_ERR, r, "%s: cannot read it: %m", escaped);
        // An administrator's link to /dev/null masks the image's file.
        if (kind == file_kind::other && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3)
            return 0;
        if (kind != file_kind::regular) {
            log_line(SD_ERR, "%s: not a regular file", escaped);
            return -EINVAL;
        }
        if (const char *why = refusal(st, owners_)) {
            log_line(SD_ERR, "%s: %s: refused", escaped, why);
            return -EINVAL;
        }
        kestroval::record_error error;
        if (!kestroval::parse_records(reinterpret_cast<char *>(bytes.data.get()), bytes.size,
                                      kestroval::record_form::lines, take, this, &error)) {
            log_line(SD_ERR, "%s, line %zu: %s", escaped, error.number, error.reason);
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

    const char *root_;
    const request_limits &limits_;
    owner_check owners_;
    param_set &out_;
};

} // namespace

int defaults_load(const char *root, const request_limits &limits, owner_check owners, param_set &out) noexcept
{
    param_set loaded;
    if (int r = loader(root, limits, owners, loaded).run(); r < 0)
        return r;
    out.swap(loaded);
    return 0;
}

} // namespace kestrovald
