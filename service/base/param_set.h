// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's parameters in memory: name/value pairs, unique names, kept
// sorted by name (bytewise), each text owned and zero-terminated. Built on
// the standard allocator alone: the service has no C++ runtime.
#pragma once

#include <cstddef>
#include <string_view>

#include "shared/malloc_ptr.h"

namespace kestrovald {

// An owned text: size bytes, then a zero byte (values hold no zero byte:
// they come as D-Bus strings, which cannot).
class text {
public:
    text() noexcept = default;
    // A copy of bytes; false (and the text stays empty) when out of memory.
    bool assign(std::string_view bytes) noexcept;
    std::string_view view() const noexcept { return {data_ ? data_.get() : "", size_}; }
    const char *c_str() const noexcept { return data_ ? data_.get() : ""; }
    std::size_t size() const noexcept { return size_; }

private:
    kestroval::malloc_ptr<char> data_;
    std::size_t size_ = 0;
};

struct param {
    text name;
    text value;
};

class param_set {
public:
    param_set() noexcept = default;
    param_set(param_set &&other) noexcept;
    param_set &operator=(param_set &&other) noexcept;
    param_set(const param_set &) = delete;
    param_set &operator=(const param_set &) = delete;
    ~param_set();

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // In name order.
    const param &operator[](std::size_t i) const noexcept { return items_[i]; }
    const param *begin() const noexcept { return items_; }
    const param *end() const noexcept { return items_ + size_; }
    const param *find(std::string_view name) const noexcept;

    // Inserts or replaces. 0, or -ENOMEM with the set unchanged.
    int set(std::string_view name, std::string_view value) noexcept;
    // True when the name was there.
    bool erase(std::string_view name) noexcept;
    // Makes this a deep copy of other. 0, or -ENOMEM with this unchanged.
    int assign(const param_set &other) noexcept;
    void swap(param_set &other) noexcept;

    friend bool operator==(const param_set &a, const param_set &b) noexcept;

private:
    param *items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace kestrovald
