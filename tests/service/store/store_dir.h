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

// Open descriptors of this process.
int open_descriptors();

} // namespace store_test
