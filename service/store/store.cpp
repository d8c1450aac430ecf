// SPDX-License-Identifier: LGPL-2.1-or-later
#include "store.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include "byte_buffer.h"
#include "file_write.h"
#include "log.h"
#include "ownership.h"
#include "shared/dir_entries.h"
#include "shared/read_to_end.h"
#include "store_format.h"
#include "whole_file.h"

namespace kestrovald {
namespace {

constexpr int slot_count = 2;
constexpr std::array<const char *, slot_count> slot_names{"state.0", "state.1"};
constexpr std::array<const char *, slot_count> temp_names{"state.0.tmp", "state.1.tmp"};
// The store holds the key parameters, which are secrets: root only.
constexpr mode_t file_mode = 0600;

enum class slot_status { absent, good, damaged };

struct slot {
    slot_status status = slot_status::absent;
    const char *reason = "";
    param_set state;
    std::uint64_t generation = 0;
};

// Reads and checks one slot. 0 with s filled, or a negative errno when the
// slot could not be examined at all.
int load(int dir, int index, slot &s) noexcept
{
    file_kind kind;
    byte_buffer bytes;
    int r = read_whole_file(dir, slot_names[index], kestroval::no_size_bound, &kind, bytes);
    if (r == -EIO) {
        // The medium failed under it: as good as damaged.
        s.status = slot_status::damaged;
        s.reason = "unreadable (I/O error)";
        return 0;
    }
    if (r < 0)
        return r;
    if (kind == file_kind::absent)
        return 0;
    if (kind == file_kind::other) {
        s.status = slot_status::damaged;
        s.reason = "not a regular file";
        return 0;
    }
    r = store_decode(bytes.data.get(), bytes.size, s.state, &s.generation, &s.reason);
    if (r == -EBADMSG) {
        s.status = slot_status::damaged;
        return 0;
    }
    if (r < 0)
        return r;
    s.status = slot_status::good;
    return 0;
}

// Renames a damaged slot to a name of its own, never over an existing file.
int set_aside(int dir, int index, char *kept, std::size_t kept_size) noexcept
{
    long long seconds = static_cast<long long>(std::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = attempt == 0
                    ? std::snprintf(kept, kept_size, "%s.damaged-%lld", slot_names[index], seconds)
                    : std::snprintf(kept, kept_size, "%s.damaged-%lld.%d", slot_names[index],
                                    seconds, attempt);
        if (n < 0 || static_cast<std::size_t>(n) >= kept_size)
            return -ENAMETOOLONG;
        if (::renameat2(dir, slot_names[index], dir, kept, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

} // namespace

namespace {

// What a start changed in the store before it gave up, for the one line
// that says it gave up.
class start_changes {
public:
    void owned(int r) noexcept { owned_ += r > 0 ? 1 : 0; }
    void set_aside(const char *slot, const char *kept) noexcept
    {
        std::size_t used = std::strlen(aside_);
        std::snprintf(aside_ + used, sizeof aside_ - used, "%s%s as %s", used > 0 ? ", " : "", slot, kept);
    }
    bool any() const noexcept { return owned_ > 0 || aside_[0] != '\0'; }

    // "; nothing in it was changed", or what was.
    void describe(char *out, std::size_t size) const noexcept
    {
        if (!any()) {
            std::snprintf(out, size, "; nothing in it was changed");
            return;
        }
        std::snprintf(out, size, "; before that, %s%s%s%s", aside_[0] != '\0' ? "it set aside " : "", aside_,
                      aside_[0] != '\0' && owned_ > 0 ? " and " : "",
                      owned_ > 0 ? "it gave files to root with their modes (logged above)" : "");
    }

private:
    int owned_ = 0;
    char aside_[192] = "";
};

// The slots and the damaged files set aside hold the same secrets as the
// store: root's, 0600, whatever a restore left. 0, or a negative errno.
int own_files(int dir, const char *shown, start_changes &changes) noexcept
{
    return kestroval::for_each_entry(dir, [&](const struct dirent &entry) {
        std::string_view name(entry.d_name);
        bool slot = name == slot_names[0] || name == slot_names[1];
        bool damaged = name.substr(0, 6) == "state." && name.find(".damaged-") != std::string_view::npos;
        if (!slot && !damaged)
            return 0;
        int r = own_file(dir, entry.d_name, shown, file_mode);
        changes.owned(r);
        return r < 0 ? r : 0;
    });
}

} // namespace

int param_store::open(const char *dir, param_set &state, store_lock lock) noexcept
{
    kestroval::unique_fd fd;
    if (int r = open_owned_dir(AT_FDCWD, dir, dir, 0700, fd); r < 0) {
        if (r == -ENOTDIR)
            log_line(SD_ERR, "the store %s is not a folder (a symbolic link or a file stands there): it is neither "
                     "followed nor replaced", dir);
        else
            log_line(SD_ERR, "cannot open the store %s: %s", dir, std::strerror(-r));
        return r;
    }
    // One service per store: the folder's own descriptor carries the lock,
    // for the life of the process.
    if (lock == store_lock::exclusive && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int r = errno == EWOULDBLOCK ? -EBUSY : -errno;
        if (r == -EBUSY)
            log_line(SD_ERR, "the store %s is in use: another instance of kestrovald serves it", dir);
        else
            log_line(SD_ERR, "cannot lock the store %s: %s", dir, std::strerror(-r));
        return r;
    }
    start_changes changes;
    char what[256];
    if (int r = own_files(fd.get(), dir, changes); r < 0) {
        changes.describe(what, sizeof what);
        log_line(SD_ERR, "cannot give the files of the store %s to root: %s%s", dir, std::strerror(-r), what);
        return r;
    }
    std::array<slot, slot_count> slots;
    for (int i = 0; i < slot_count; ++i) {
        if (int r = load(fd.get(), i, slots[i]); r < 0) {
            changes.describe(what, sizeof what);
            log_line(SD_ERR, "cannot read %s/%s: %s%s", dir, slot_names[i], std::strerror(-r), what);
            return r;
        }
    }
    int newest = -1;
    bool any = false;
    for (int i = 0; i < slot_count; ++i) {
        if (slots[i].status != slot_status::absent)
            any = true;
        if (slots[i].status == slot_status::good &&
            (newest < 0 || slots[i].generation > slots[newest].generation))
            newest = i;
    }
    if (any && newest < 0) {
        // Nothing more is touched: what is there may still be worth
        // recovering.
        for (int i = 0; i < slot_count; ++i)
            if (slots[i].status == slot_status::damaged)
                log_line(SD_ERR, "%s/%s is damaged (%s)", dir, slot_names[i], slots[i].reason);
        changes.describe(what, sizeof what);
        log_line(SD_ERR, "no good generation in the store %s%s. See RECOVERY in kestrovald(8)", dir, what);
        return -EBADMSG;
    }

    for (int i = 0; i < slot_count; ++i) {
        if (slots[i].status != slot_status::damaged)
            continue;
        char kept[64];
        if (int r = set_aside(fd.get(), i, kept, sizeof kept); r < 0) {
            changes.describe(what, sizeof what);
            log_line(SD_ERR, "%s/%s is damaged (%s) and cannot be set aside: %s%s", dir, slot_names[i],
                     slots[i].reason, std::strerror(-r), what);
            return r;
        }
        changes.set_aside(slot_names[i], kept);
        log_line(SD_WARNING, "%s/%s is damaged (%s): kept as %s; starting from generation %" PRIu64
                 " in %s", dir, slot_names[i], slots[i].reason, kept, slots[newest].generation,
                 slot_names[newest]);
    }
    // Temporary files were never committed.
    bool removed = false;
    for (const char *temp : temp_names) {
        if (::unlinkat(fd.get(), temp, 0) == 0) {
            removed = true;
            log_line(SD_NOTICE, "removed %s/%s, left by an unfinished commit", dir, temp);
        } else if (errno != ENOENT) {
            int r = -errno;
            changes.describe(what, sizeof what);
            log_line(SD_ERR, "cannot remove %s/%s: %s%s", dir, temp, std::strerror(-r), what);
            return r;
        }
    }
    if ((removed || changes.any()) && ::fsync(fd.get()) < 0) {
        int r = -errno;
        log_line(SD_ERR, "cannot sync the store %s: %s", dir, std::strerror(-r));
        return r;
    }

    dir_ = std::move(fd);
    current_ = newest;
    current_generation_ = newest < 0 ? 0 : slots[newest].generation;
    highest_generation_ = current_generation_;
    for (const slot &s : slots)
        if (s.status == slot_status::good && s.generation > highest_generation_)
            highest_generation_ = s.generation;
    if (newest < 0)
        state = param_set();
    else
        state.swap(slots[newest].state);
    log_line(SD_INFO, "store %s: generation %" PRIu64 ", %zu parameters", dir,
             current_generation_, state.size());
    return 0;
}

int param_store::commit(const param_set &state) noexcept
{
    if (!dir_)
        return -EBADF;
    // The slot that is not the current one: the current stays whole until
    // the new one is durable.
    int target = current_ == 0 ? 1 : 0;
    // The largest number is never written, so no generation wraps to 0 and
    // loses to an older one at the next start.
    if (highest_generation_ >= largest_generation - 1)
        return -EOVERFLOW;
    std::uint64_t generation = highest_generation_ + 1;
    byte_buffer bytes;
    if (int r = store_encode(state, generation, bytes); r < 0)
        return r;
    replace_result done = replace_file(dir_.get(), temp_names[target], dir_.get(), slot_names[target],
                                       {reinterpret_cast<const char *>(bytes.data.get()), bytes.size},
                                       {file_mode}, durability::durable);
    if (done.step == replace_step::renamed) {
        // The new generation is visible but maybe not durable, and the
        // request fails: it must not come back at the next start. The
        // current slot is untouched, so removing the new file leaves the
        // state before the request. Its number is not used again.
        highest_generation_ = generation;
        if (::unlinkat(dir_.get(), slot_names[target], 0) == 0)
            ::fsync(dir_.get());
    }
    if (done.error < 0)
        return done.error;
    current_ = target;
    current_generation_ = generation;
    highest_generation_ = generation;
    return 0;
}

} // namespace kestrovald
