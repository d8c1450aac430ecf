// SPDX-License-Identifier: LGPL-2.1-or-later
#include "schema.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include "log.h"
#include "shared/unique_fd.h"
#include "shared/user_lookup.h"

namespace kestrovald {
namespace {

// Reads the declarations below a root, turns their readers= groups into gids, and answers from
// then on which group a name is published for. schema_load makes a loader for one run:
// read_declarations fills a local service_schema and reports what it refuses through the static
// callbacks, then resolve looks the groups up on the device or in the image's group file. The
// result is swapped into the caller's schema only when both stages succeed. Afterwards reader_gid
// answers from the stored gids without a new lookup.
struct file_closer {
    void operator()(FILE *f) const noexcept { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// An image's group file, opened below its root without following a link
// out of it. Null with errno set when it has none.
file_ptr open_image_groups(const char *root) noexcept
{
    kestroval::unique_fd top(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top)
        return nullptr;
    // From here on links are refused: an absolute link inside an image would lead to the running
    // system's own files, and its gids would be taken for the image's.
    kestroval::unique_fd etc(::openat(top.get(), "etc", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!etc)
        return nullptr;
    kestroval::unique_fd group(::openat(etc.get(), "group", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!group)
        return nullptr;
    // On success the stream owns the descriptor, so group lets go of it without closing; otherwise
    // both would close the same number. When fdopen fails, group still owns it and closes it.
    file_ptr f(::fdopen(group.get(), "re"));
    if (f)
        (void)group.release();
    return f;
}

class loader {
public:
    loader(const char *root, owner_check owners, group_source groups, char *first, std::size_t size) noexcept
        : root_(root), owners_(owners), groups_(groups), reporter_(first, size)
    {
    }

    int run(service_schema &out) noexcept
    {
        // Filled apart from out, so that a failure at either stage leaves the caller's schema as
        // it was.
        service_schema read;
        int r = kestroval::read_declarations(root_, owners_ == owner_check::root, tell, refuse, this, read.decls);
        if (r == -E2BIG)
            reporter_.report("%s and %s/%s hold more than %zu declarations, the most the service takes",
                             kestroval::vendor_conf_dir, kestroval::admin_conf_dir, kestroval::schema_folder,
                             kestroval::max_declarations);
        else if (r == -ENOMEM)
            reporter_.report("cannot read the declarations: %s", std::strerror(ENOMEM));
        if (r < 0)
            return r;
        if ((r = resolve(read)) < 0)
            return r;
        out.swap(read);
        return 0;
    }

private:
    // run hands over this as the context, which is how a static callback reaches the reporter.
    static void tell(void *context, const kestroval::conf_refusal &refusal) noexcept
    {
        static_cast<loader *>(context)->reporter_.report_refusal(declarations_kind, refusal);
    }

    static void refuse(void *context, const kestroval::declaration_refusal &refusal) noexcept
    {
        auto &self = *static_cast<loader *>(context);
        if (refusal.field.empty()) {
            self.reporter_.report("%s, line %zu: %s", shown(refusal.path).text, refusal.line, refusal.reason);
            return;
        }
        // The field is cut to 256 bytes before escaping; the 1032 bytes here leave room for four
        // characters per byte, and 8 more.
        char field[4 * 256 + 8];
        log_escape(refusal.field.substr(0, 256), field, sizeof field);
        self.reporter_.report("%s, line %zu: %s: %s", shown(refusal.path).text, refusal.line, field,
                              refusal.reason);
    }

    // 1 with *gid set, 0 when there is no such group, or a negative errno.
    int look_up(std::string_view name, gid_t *gid) noexcept
    {
        // The view need not end in a null byte, which the lookups below need, hence the copy. A
        // name of 255 bytes still fits; one of 256 or more counts as no such group.
        char text[256];
        if (name.size() >= sizeof text)
            return 0;
        std::memcpy(text, name.data(), name.size());
        text[name.size()] = '\0';
        if (groups_ == group_source::device)
            return kestroval::group_by_name(text, gid);
        file_ptr f = open_image_groups(root_);
        if (!f)
            return -errno;
        // fgetgrent returns null both at the end of the file and on an error, so errno is cleared
        // first to tell them apart. ENOENT afterwards also counts as a plain end.
        errno = 0;
        while (struct group *g = ::fgetgrent(f.get()))
            if (std::strcmp(g->gr_name, text) == 0) {
                *gid = g->gr_gid;
                return 1;
            }
        return errno != 0 && errno != ENOENT ? -errno : 0;
    }

    // Every readers= group, or the load fails: no file may be published
    // for all that was declared for one group. A writers= group that does
    // not exist lets no one write, and is told.
    int resolve(service_schema &read) noexcept
    {
        if (groups_ == group_source::unchecked)
            return 0;
        // A failed readers= lookup is only noted and the loop goes on, so that one load reports
        // each such group before it ends with -EINVAL. A failed push returns at once.
        bool failed = false;
        for (const auto &e : read.decls.table) {
            shown path(read.decls.path_of(e));
            std::size_t line = read.decls.line_of(e);
            if (!e.decl.readers.empty()) {
                gid_t gid = 0;
                int r = look_up(e.decl.readers, &gid);
                char group[4 * 256 + 8];
                log_escape(e.decl.readers.substr(0, 256), group, sizeof group);
                if (r <= 0) {
                    if (r == 0)
                        reporter_.report("%s, line %zu: readers=%s: no such group; nothing is published for it",
                                         path.text, line, group);
                    else
                        reporter_.report("%s, line %zu: readers=%s: cannot look the group up: %s", path.text, line,
                                         group, std::strerror(-r));
                    failed = true;
                    continue;
                }
                // One element per declaration with a readers= group, so a group named by two
                // declarations is stored twice; reader_gid takes the first match.
                if (int p = read.readers.push({e.decl.readers, gid}); p < 0)
                    return p;
            }
            std::string_view groups = e.decl.writers, writer;
            while (kestroval::next_group(&groups, &writer)) {
                gid_t gid = 0;
                if (look_up(writer, &gid) != 0)
                    continue;
                char group[4 * 256 + 8];
                log_escape(writer.substr(0, 256), group, sizeof group);
                log_line(SD_WARNING, "%s, line %zu: writers=%s: no such group; none of its names are delegated to it",
                         path.text, line, group);
            }
        }
        return failed ? -EINVAL : 0;
    }

    const char *root_;
    owner_check owners_;
    group_source groups_;
    conf_reporter reporter_;
};

} // namespace

// False leaves *gid untouched. The stored groups are matched by their text, not by the declaration
// they came from.
bool service_schema::reader_gid(std::string_view name, gid_t *gid) const noexcept
{
    std::string_view group = decls.table.readers_for(name);
    if (group.empty())
        return false;
    for (const resolved &r : readers)
        if (r.group == group) {
            *gid = r.gid;
            return true;
        }
    // Unresolved only where groups go unchecked: root's alone then.
    *gid = 0;
    return true;
}

// Both members must move together: the group views in readers point into texts that decls holds.
void service_schema::swap(service_schema &other) noexcept
{
    decls.swap(other.decls);
    readers.swap(other.readers);
}

int schema_load(const char *root, owner_check owners, group_source groups, service_schema &out, char *first_refusal,
                std::size_t size) noexcept
{
    return loader(root, owners, groups, first_refusal, size).run(out);
}

} // namespace kestrovald
