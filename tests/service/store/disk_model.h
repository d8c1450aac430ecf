// SPDX-License-Identifier: LGPL-2.1-or-later
// A model of the disk beneath the page cache, for one store directory. It
// watches the store's calls and knows, at any moment, which disks a power
// cut could leave: file data only as of its last fsync (or fdatasync), the
// directory's names only as of its last fsync, or (the journal having
// committed on its own) as of any change of names after it, in order. Data
// not yet synced may be lost or kept, and a file written over since its
// last sync may be torn: any prefix of the new bytes over the old, or any
// subset of its pages new and the others old, at the old size or the new
// one (what was never written reading as zero bytes).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

#include "fault/engine.h"

namespace store_test {

// A directory as a power cut leaves it: each name with its bytes.
using disk_image = std::map<std::string, std::string>;

class disk_model : public fault::observer {
public:
    // Everything in dir now counts as durable. A torn file is cut at
    // every byte while it is at most max_prefixes bytes long, else at a
    // quarter as many places spread over it and at every page's edge; the
    // subsets of its pages are all of them up to 2^10, else each page
    // alone new or alone old. Without cuts, the disks of a cut before
    // each point are not recorded (only possible_images() is wanted).
    enum class cuts_kept { each_point, none };
    explicit disk_model(const std::string &dir, std::size_t max_prefixes = 1024,
                        cuts_kept kept = cuts_kept::each_point);
    ~disk_model() override;
    disk_model(const disk_model &) = delete;
    disk_model &operator=(const disk_model &) = delete;

    // The disks a power cut at this moment could leave.
    std::set<disk_image> possible_images() const;
    // Those of a cut just before each point reached so far.
    const std::vector<std::set<disk_image>> &cuts() const { return cuts_; }

    void before(fault::point p) override;
    void synced(int fd) override;
    void names_changed(int dir) override;

private:
    struct inode {
        int fd = -1; // held open, so its number is not reused
        bool synced = false;
        std::string durable;
    };
    using listing = std::map<std::string, ino_t>;

    listing list();
    std::string current_bytes(const inode &file) const;
    std::string durable_bytes(const inode &file) const { return file.synced ? file.durable : ""; }
    // What a cut may leave of a file whose bytes went from old to now.
    std::set<std::string> torn_forms(const std::string &old, const std::string &now) const;
    bool is_dir(int fd) const;

    std::size_t max_prefixes_;
    cuts_kept kept_;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::map<ino_t, inode> inodes_;
    listing durable_names_;
    std::vector<listing> later_names_;
    std::vector<std::set<disk_image>> cuts_;
};

// Writes image into the empty directory dir (each file with mode 0600).
void write_image(const std::string &dir, const disk_image &image);

} // namespace store_test
