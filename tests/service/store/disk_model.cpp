// SPDX-License-Identifier: LGPL-2.1-or-later
#include "disk_model.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store_test {

namespace {

// The page cache's unit, in which a disk may keep some pages of a write and
// lose others.
constexpr std::size_t page_size = 4096;

} // namespace

// Must be built once the starting files are in place and before the watched calls begin, since
// whatever list() finds here is taken as already on disk.
disk_model::disk_model(const std::string &dir, std::size_t max_prefixes, cuts_kept kept)
    : max_prefixes_(max_prefixes), kept_(kept), path_(dir)
{
    struct stat st;
    EXPECT_EQ(::stat(dir.c_str(), &st), 0);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    durable_names_ = list();
    for (auto &[number, file] : inodes_) {
        file.synced = true;
        file.durable = current_bytes(file);
    }
}

disk_model::~disk_model()
{
    for (auto &[number, file] : inodes_)
        ::close(file.fd);
}

// Besides returning the names, it registers each file not seen before, so every number in a
// listing has an entry in inodes_.
disk_model::listing disk_model::list()
{
    listing names;
    DIR *dir = ::opendir(path_.c_str());
    EXPECT_NE(dir, nullptr);
    if (!dir)
        return names;
    while (struct dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        std::string path = path_ + "/" + name;
        if (::lstat(path.c_str(), &st) < 0 || !S_ISREG(st.st_mode)) {
            ADD_FAILURE() << "the model knows regular files only: " << name;
            continue;
        }
        // Names map to inode numbers, so a rename moves only the name, while the bytes and their
        // sync state stay with the file.
        names[name] = st.st_ino;
        // Opened at first sight, so a file since unlinked or renamed over can still be read for an
        // older listing that names it.
        if (!inodes_.count(st.st_ino))
            inodes_[st.st_ino].fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ::closedir(dir);
    return names;
}

// Reads through the page cache, so it sees what was written whether synced or not; pread leaves
// the shared offset alone.
std::string disk_model::current_bytes(const inode &file) const
{
    std::string out;
    char buffer[8192];
    ssize_t got;
    for (off_t at = 0; (got = ::pread(file.fd, buffer, sizeof buffer, at)) > 0; at += got)
        out.append(buffer, static_cast<std::size_t>(got));
    return out;
}

bool disk_model::is_dir(int fd) const
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

// For old "abcd" and now "xy", before is "abcd" and after "xycd"; the prefix of one new byte gives
// "xbcd", kept at both sizes as "xbcd" and "xb".
std::set<std::string> disk_model::torn_forms(const std::string &old, const std::string &now) const
{
    std::size_t n = std::max(old.size(), now.size());
    // Both over the whole range: beyond its own size, the new state reads
    // as the old bytes that a cut to its size drops, and the old one as the
    // zero bytes of an extension whose data was lost.
    std::string before = old + std::string(n - old.size(), '\0');
    std::string after = now + (old.size() > now.size() ? old.substr(now.size()) : "");
    std::set<std::string> mixes;
    auto prefix = [&](std::size_t k) { mixes.insert(after.substr(0, k) + before.substr(k)); };
    if (n <= max_prefixes_) {
        for (std::size_t k = 0; k <= n; ++k)
            prefix(k);
    } else {
        // With the default 1024 this is 256 steps, so a 65536-byte file is cut every 256 bytes;
        // the lower bound of 1 keeps the division below valid.
        std::size_t places = std::max<std::size_t>(max_prefixes_ / 4, 1);
        for (std::size_t i = 0; i <= places; ++i)
            prefix(n * i / places);
        for (std::size_t edge = page_size; edge < n; edge += page_size)
            for (std::size_t k : {edge - 1, edge, edge + 1})
                prefix(k);
    }
    std::size_t pages = (n + page_size - 1) / page_size;
    // The last page may be short: both lengths then end at n, so the mix keeps its size.
    auto pick = [&](auto is_new) {
        std::string mix = before;
        for (std::size_t p = 0; p < pages; ++p)
            if (is_new(p))
                mix.replace(p * page_size, std::min(page_size, n - p * page_size), after, p * page_size, page_size);
        mixes.insert(mix);
    };
    // Bit p of subset makes page p new: subset 5 takes pages 0 and 2 from after and the rest from
    // before.
    if (pages <= 10) {
        for (unsigned long subset = 0; subset < (1ul << pages); ++subset)
            pick([subset](std::size_t p) { return (subset >> p & 1) != 0; });
    } else {
        for (std::size_t one = 0; one < pages; ++one) {
            pick([one](std::size_t p) { return p == one; });
            pick([one](std::size_t p) { return p != one; });
        }
    }
    std::set<std::string> forms;
    for (const std::string &mix : mixes)
        for (std::size_t size : {old.size(), now.size()})
            forms.insert(mix.substr(0, size));
    return forms;
}

// Combines each listing the directory may have with all data lost or all data kept, then tears one
// changed file at a time. The set drops images reached by more than one way.
std::set<disk_image> disk_model::possible_images() const
{
    std::vector<const listing *> names{&durable_names_};
    for (const listing &later : later_names_)
        names.push_back(&later);
    std::set<disk_image> images;
    for (const listing *l : names) {
        for (bool data_kept : {false, true}) {
            disk_image image;
            for (const auto &[name, number] : *l) {
                const inode &file = inodes_.at(number);
                image[name] = data_kept ? current_bytes(file) : durable_bytes(file);
            }
            images.insert(image);
            // Each file written since its sync torn, the others as they
            // are in this image.
            for (const auto &[name, number] : *l) {
                const inode &file = inodes_.at(number);
                std::string old = durable_bytes(file), now = current_bytes(file);
                // Equal bytes leave nothing to tear; the image above already covers this file.
                if (old == now)
                    continue;
                disk_image torn = image;
                for (const std::string &form : torn_forms(old, now)) {
                    torn[name] = form;
                    images.insert(torn);
                }
            }
        }
    }
    return images;
}

// Called before the point takes effect, so cuts_[i] holds the disks of a cut with i points done.
void disk_model::before(fault::point)
{
    if (kept_ == cuts_kept::each_point)
        cuts_.push_back(possible_images());
}

void disk_model::synced(int fd)
{
    if (is_dir(fd)) {
        // Syncing the directory settles its names only: bytes of a file not synced itself may
        // still be lost. Earlier listings can no longer come back, so they are dropped.
        durable_names_ = list();
        later_names_.clear();
        return;
    }
    struct stat st;
    // Inode numbers are unique only within one device, so a file elsewhere could otherwise be
    // taken for one of these.
    if (::fstat(fd, &st) < 0 || st.st_dev != dev_)
        return;
    auto found = inodes_.find(st.st_ino);
    if (found == inodes_.end())
        return;
    found->second.synced = true;
    found->second.durable = current_bytes(found->second);
}

// Each change adds a whole listing, taken after it, so a cut finds the names as of some moment and
// not a mixture of two.
void disk_model::names_changed(int dir)
{
    if (is_dir(dir))
        later_names_.push_back(list());
}

// O_EXCL makes a name already present a failure, and a short write fails as well, so a start never
// runs on half an image.
void write_image(const std::string &dir, const disk_image &image)
{
    for (const auto &[name, bytes] : image) {
        std::string path = dir + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
}

} // namespace store_test
