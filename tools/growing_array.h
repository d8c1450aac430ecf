// SPDX-License-Identifier: LGPL-2.1-or-later
// An array that grows as it is filled, of plain records (the request's, a
// listing's), on the standard allocator alone: the tool has no C++ runtime.
// It keeps room for one record after the last, so that an array of
// kestroval_param can always be ended by a record whose name is null.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "shared/malloc_ptr.h"

namespace tool {

template <typename T>
class growing_array {
public:
    // Appends item, then ending after it. False when out of memory (the
    // array is as it was).
    bool push(const T &item, const T &ending = T{}) noexcept
    {
        if (size_ + 1 >= capacity_) {
            std::size_t capacity = capacity_ ? capacity_ * 2 : 16;
            auto *grown = static_cast<T *>(std::realloc(items_.get(), capacity * sizeof(T)));
            if (grown == nullptr)
                return false;
            items_.release();
            items_.reset(grown);
            capacity_ = capacity;
        }
        items_[size_++] = item;
        items_[size_] = ending;
        return true;
    }

    T *data() const noexcept { return items_.get(); }
    std::size_t size() const noexcept { return size_; }
    T &operator[](std::size_t i) const noexcept { return items_[i]; }

private:
    kestroval::malloc_ptr<T[]> items_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace tool
