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
#include "log.h"
#include "ownership.h"
#include "shared/dir_entries.h"
#include "shared/read_to_end.h"
#include "slot_file.h"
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
    // Its size, when it is a regular file that could be read.
    std::size_t size = unknown_slot_size;
    // Damaged as a cut of a commit leaves a slot (a regular file of this
    // format whose checks fail): beside a good slot, the next commit
    // overwrites it rather than setting it aside.
    bool torn = false;
    // The generation a damaged slot's header names, unchecked, when it has
    // one.
    bool header_known = false;
    std::uint64_t header_generation = 0;
    // Made unreadable after a commit that failed.
    bool voided = false;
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
    s.size = bytes.size;
    r = store_decode(bytes.data.get(), bytes.size, s.state, &s.generation, &s.reason);
    if (r == -EBADMSG) {
        s.status = slot_status::damaged;
        s.torn = !store_of_another_version(bytes.data.get(), bytes.size);
        s.header_known = store_header_generation(bytes.data.get(), bytes.size, &s.header_generation);
        s.voided = store_voided(bytes.data.get(), bytes.size);
        return 0;
    }
    if (r < 0)
        return r;
    s.status = slot_status::good;
    return 0;
}

// Renames a damaged slot to a name of its own, never over an existing file.
int set_aside(int dir, int index, char *aside_name, std::size_t size) noexcept
{
    long long seconds = static_cast<long long>(std::time(nullptr));
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = attempt == 0
                    ? std::snprintf(aside_name, size, "%s.damaged-%lld", slot_names[index], seconds)
                    : std::snprintf(aside_name, size, "%s.damaged-%lld.%d", slot_names[index],
                                    seconds, attempt);
        if (n < 0 || static_cast<std::size_t>(n) >= size)
            return -ENAMETOOLONG;
        if (::renameat2(dir, slot_names[index], dir, aside_name, RENAME_NOREPLACE) == 0)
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
    void set_aside(const char *slot, const char *aside_name) noexcept
    {
        std::size_t used = std::strlen(aside_);
        std::snprintf(aside_ + used, sizeof aside_ - used, "%s%s as %s", used > 0 ? ", " : "", slot, aside_name);
    }
    bool any() const noexcept { return owned_ > 0 || aside_[0] != '\0'; }

    // "; nothing in it was changed", or what was: the end of the line that
    // says the start gave up.
    const char *told() noexcept
    {
        if (!any())
            std::snprintf(told_, sizeof told_, "; nothing in it was changed");
        else
            std::snprintf(told_, sizeof told_, "; before that, %s%s%s%s", aside_[0] != '\0' ? "it set aside " : "",
                          aside_, aside_[0] != '\0' && owned_ > 0 ? " and " : "",
                          owned_ > 0 ? "it gave files to root with their modes (logged above)" : "");
        return told_;
    }

private:
    int owned_ = 0;
    char aside_[192] = "";
    char told_[sizeof aside_ + 128] = "";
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

// The steps of a start, in their order. Each returns 0 (or what it found),
// or a negative errno once it has logged why the start gives up.

// Opens the store's folder, made when missing, and locks it when asked,
// changing nothing else: a second instance stops at the lock.
int open_folder(const char *dir, store_lock lock, store_missing missing, kestroval::unique_fd &fd,
                bool *made) noexcept
{
    if (int r = open_dir_to_lock(AT_FDCWD, dir, dir, 0700, fd, made, missing == store_missing::made); r < 0) {
        if (r == -ENOENT && missing == store_missing::refused) {
            log_line(SD_ERR, "the store %s is not there (no such folder): nothing was made", dir);
            return r;
        }
        if (r != -ENOTDIR)
            return log_errno(SD_ERR, r, "cannot open the store %s: %m", dir);
        log_line(SD_ERR, "the store %s is not a folder (a symbolic link or a file stands there): it is neither "
                 "followed nor replaced", dir);
        return r;
    }
    // One service per store: the folder's own descriptor carries the lock,
    // for the life of the process.
    if (lock == store_lock::exclusive && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return log_errno(SD_ERR, -errno, "cannot lock the store %s: %m", dir);
        log_line(SD_ERR, "the store %s is in use: another instance of kestrovald serves it", dir);
        return -EBUSY;
    }
    return 0;
}

using slot_array = std::array<slot, slot_count>;

int load_slots(int fd, const char *dir, start_changes &changes, slot_array &slots) noexcept
{
    for (int i = 0; i < slot_count; ++i)
        if (int r = load(fd, i, slots[i]); r < 0)
            return log_errno(SD_ERR, r, "cannot read %s/%s: %m%s", dir, slot_names[i], changes.told());
    return 0;
}

// Makes newest the good slot of the highest generation, or -1 for an empty
// store. 0, or -EBADMSG when files are there but none is good.
int choose(const char *dir, start_changes &changes, const slot_array &slots, int &newest) noexcept
{
    newest = -1;
    bool any = false;
    for (int i = 0; i < slot_count; ++i) {
        if (slots[i].status != slot_status::absent)
            any = true;
        if (slots[i].status == slot_status::good &&
            (newest < 0 || slots[i].generation > slots[newest].generation))
            newest = i;
    }
    if (!any || newest >= 0)
        return 0;
    // Nothing more is touched: what is there may still be worth
    // recovering.
    for (int i = 0; i < slot_count; ++i)
        if (slots[i].status == slot_status::damaged)
            log_line(SD_ERR, "%s/%s is damaged (%s)", dir, slot_names[i], slots[i].reason);
    return log_errno(SD_ERR, -EBADMSG, "no good generation in the store %s%s. See RECOVERY in kestrovald(8)", dir,
                     changes.told());
}

// The line of a damaged slot beside the good one served. A torn spare and a
// slot damaged after its commit was answered look the same but for the
// generation its header names: one older than the generation served can
// only be the previous one, damaged or cut short. A failed commit's slot
// is told by its zeroed magic. Otherwise the slot may have held the newest
// answered request, which the start then loses.
void log_damaged(const char *dir, const slot &s, const char *name, const slot &served, const char *served_name,
                 const char *aside_name) noexcept
{
    std::uint64_t g = served.generation;
    if (aside_name != nullptr) {
        log_line(SD_WARNING, "%s/%s is damaged (%s), which no cut commit leaves: set aside as %s. Serving "
                 "generation %" PRIu64 " from %s; a request answered after generation %" PRIu64 " is lost if "
                 "the damage came after its answer (see RECOVERY in kestrovald(8))",
                 dir, name, s.reason, aside_name, g, served_name, g);
        return;
    }
    if (s.voided) {
        log_line(SD_WARNING, "%s/%s is damaged (%s): its magic is zero bytes, as the service leaves a commit that "
                 "failed and was answered with MediaError; no answered request is lost. Serving generation %" PRIu64
                 " from %s; %s stays, and the next commit writes over it", dir, name, s.reason, g, served_name, name);
        return;
    }
    if (s.header_known && s.header_generation < g) {
        log_line(SD_WARNING, "%s/%s is damaged (%s) and names generation %" PRIu64 ", older than the one "
                 "served: a commit cut short by a crash or a power cut leaves this, or damage to the previous "
                 "generation; no answered request is lost. Serving generation %" PRIu64 " from %s; %s stays, "
                 "and the next commit writes over it", dir, name, s.reason, s.header_generation, g, served_name,
                 name);
        return;
    }
    char named[64] = "";
    if (s.header_known)
        std::snprintf(named, sizeof named, " (its header names generation %" PRIu64 ")", s.header_generation);
    log_line(SD_WARNING, "%s/%s is damaged (%s)%s: either a commit was cut short by a crash or a power cut and "
             "never answered, or the slot was damaged after its commit was answered, and then a request answered "
             "after generation %" PRIu64 " is lost. Serving generation %" PRIu64 " from %s; %s stays, and the next "
             "commit writes over it: see RECOVERY in kestrovald(8) before the next request",
             dir, name, s.reason, named, g, g, served_name, name);
}

// Sets every damaged slot aside beside the good one, newest, but the one a
// cut of a commit may have left: the next commit writes over it.
int set_aside_damaged(int fd, const char *dir, start_changes &changes, const slot_array &slots, int newest) noexcept
{
    for (int i = 0; i < slot_count; ++i) {
        if (slots[i].status != slot_status::damaged)
            continue;
        if (slots[i].torn) {
            log_damaged(dir, slots[i], slot_names[i], slots[newest], slot_names[newest], nullptr);
            continue;
        }
        char aside_name[64];
        if (int r = set_aside(fd, i, aside_name, sizeof aside_name); r < 0)
            return log_errno(SD_ERR, r, "%s/%s is damaged (%s) and cannot be set aside: %m%s", dir, slot_names[i],
                             slots[i].reason, changes.told());
        changes.set_aside(slot_names[i], aside_name);
        log_damaged(dir, slots[i], slot_names[i], slots[newest], slot_names[newest], aside_name);
    }
    return 0;
}

// Temporary files, which an earlier release's commits made, were never
// committed. How many were removed.
int remove_temporaries(int fd, const char *dir, start_changes &changes) noexcept
{
    int removed = 0;
    for (const char *temp : temp_names) {
        if (::unlinkat(fd, temp, 0) == 0) {
            removed++;
            log_line(SD_NOTICE, "removed %s/%s, left by an unfinished commit", dir, temp);
        } else if (errno != ENOENT) {
            return log_errno(SD_ERR, -errno, "cannot remove %s/%s: %m%s", dir, temp, changes.told());
        }
    }
    return removed;
}

} // namespace

int param_store::open(const char *dir, param_set &state, store_lock lock, store_missing missing) noexcept
{
    int r = this->lock(dir, lock, missing);
    return r < 0 ? r : load(state);
}

int param_store::lock(const char *dir, store_lock lock, store_missing missing) noexcept
{
    dir_name_ = dir;
    return open_folder(dir, lock, missing, locked_, &made_);
}

int param_store::load(param_set &state) noexcept
{
    if (!locked_)
        return -EBADF;
    const char *dir = dir_name_;
    kestroval::unique_fd fd = std::move(locked_);
    int r = own_dir(fd.get(), dir, 0700, made_);
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot take over the store %s: %m", dir);
    start_changes changes;
    if ((r = own_files(fd.get(), dir, changes)) < 0)
        return log_errno(SD_ERR, r, "cannot give the files of the store %s to root: %m%s", dir, changes.told());
    slot_array slots;
    if ((r = load_slots(fd.get(), dir, changes, slots)) < 0)
        return r;
    int newest;
    if ((r = choose(dir, changes, slots, newest)) < 0)
        return r;
    if ((r = set_aside_damaged(fd.get(), dir, changes, slots, newest)) < 0)
        return r;
    int removed = remove_temporaries(fd.get(), dir, changes);
    if (removed < 0)
        return removed;
    if ((removed > 0 || changes.any()) && ::fsync(fd.get()) < 0)
        return log_errno(SD_ERR, -errno, "cannot sync the store %s: %m", dir);

    dir_ = std::move(fd);
    current_ = newest;
    current_generation_ = newest < 0 ? 0 : slots[newest].generation;
    highest_generation_ = current_generation_;
    for (int i = 0; i < slot_count; ++i) {
        const slot &s = slots[i];
        if (s.status == slot_status::good && s.generation > highest_generation_)
            highest_generation_ = s.generation;
        // A damaged slot not torn was set aside: its name is free.
        bool gone = s.status == slot_status::absent || (s.status == slot_status::damaged && !s.torn);
        sizes_[i] = gone ? 0 : s.size;
    }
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
    // The slot that is not the current one: the current stays whole while
    // the spare is written over.
    int target = current_ == 0 ? 1 : 0;
    // No new write while a failed one may still be found at the next start.
    if (unsettled_) {
        if (int r = void_slot(dir_.get(), slot_names[target]); r < 0)
            return r;
        unsettled_ = false;
    }
    // The largest number is never written, so no generation wraps to 0 and
    // loses to an older one at the next start.
    if (highest_generation_ >= largest_generation - 1)
        return -EOVERFLOW;
    std::uint64_t generation = highest_generation_ + 1;
    byte_buffer bytes;
    if (int r = store_encode(state, generation, bytes); r < 0)
        return r;
    kestroval::unique_fd file;
    bool created;
    if (int r = open_slot(dir_.get(), slot_names[target], file, &created); r < 0) {
        // Made but not written, the slot is empty: damaged, never taken.
        if (created)
            sizes_[target] = 0;
        return r;
    }
    std::string_view encoded{reinterpret_cast<const char *>(bytes.data.get()), bytes.size};
    int r = write_slot(file.get(), encoded, sizes_[target]);
    // Checked: the last word on the data.
    if (r == 0 && ::close(file.release()) < 0)
        r = -errno;
    // A new name lasts once the folder is synced.
    if (r == 0 && created && ::fsync(dir_.get()) < 0)
        r = -errno;
    if (r < 0) {
        // The spare may hold the new generation whole, checksum and all:
        // the request fails, so it must not come back at the next start.
        // Its number is not used again.
        sizes_[target] = unknown_slot_size;
        highest_generation_ = generation;
        unsettled_ = void_slot(dir_.get(), slot_names[target]) < 0;
        return r;
    }
    sizes_[target] = bytes.size;
    current_ = target;
    current_generation_ = generation;
    highest_generation_ = generation;
    return 0;
}

} // namespace kestrovald
