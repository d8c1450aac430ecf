// SPDX-License-Identifier: LGPL-2.1-or-later
// A fresh store directory per case, removed with all it holds afterwards,
// and the helpers the store's cases share.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "param_set.h"

namespace store_test {

using state_map = std::map<std::string, std::string>;

class store_dir {
public:
    store_dir();
    ~store_dir();
    store_dir(const store_dir &) = delete;
    store_dir &operator=(const store_dir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The names in the directory, each with its bytes ("<dir>", "<fifo>",
    // "<link>" for the other kinds).
    std::map<std::string, std::string> contents() const;
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;

private:
    std::string path_;
};

kestrovald::param_set make_set(const state_map &m);
state_map to_map(const kestrovald::param_set &s);

// The bytes of a store file of this state and generation.
std::string encoded(const state_map &m, std::uint64_t generation);

// body with its CRC-32 appended, as a store file ends.
std::string with_checksum(const std::string &body);

// Open descriptors of this process.
int open_descriptors();

// The names of a directory's contents with the time in the names of files
// set aside made constant ("state.1.damaged-T", "state.1.damaged-T.1").
std::map<std::string, std::string> without_times(const std::map<std::string, std::string> &files);

// What the process writes to standard error while this lives.
class captured_stderr {
public:
    captured_stderr();
    ~captured_stderr();
    captured_stderr(const captured_stderr &) = delete;
    captured_stderr &operator=(const captured_stderr &) = delete;
    std::string text() const;

private:
    int saved_ = -1;
    int file_ = -1;
};

} // namespace store_test
