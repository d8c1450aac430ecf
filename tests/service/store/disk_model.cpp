// SPDX-License-Identifier: LGPL-2.1-or-later
#include "disk_model.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store_test {

disk_model::disk_model(const std::string &dir) : path_(dir)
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
        names[name] = st.st_ino;
        if (!inodes_.count(st.st_ino))
            inodes_[st.st_ino].fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ::closedir(dir);
    return names;
}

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
                image[name] = data_kept ? current_bytes(file) : file.synced ? file.durable : "";
            }
            images.insert(image);
        }
    }
    return images;
}

void disk_model::before(fault::point)
{
    cuts_.push_back(possible_images());
}

void disk_model::synced(int fd)
{
    if (is_dir(fd)) {
        durable_names_ = list();
        later_names_.clear();
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) < 0 || st.st_dev != dev_)
        return;
    auto found = inodes_.find(st.st_ino);
    if (found == inodes_.end())
        return;
    found->second.synced = true;
    found->second.durable = current_bytes(found->second);
}

void disk_model::names_changed(int dir)
{
    if (is_dir(dir))
        later_names_.push_back(list());
}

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
