// SPDX-License-Identifier: LGPL-2.1-or-later
// An array that grows as it is filled, of plain records (a request's, a
// listing's, bytes read), on the standard allocator alone: none of the
// three has the C++ runtime. Its room doubles, so filling it costs a
// constant per item.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "shared/malloc_ptr.h"

namespace kestroval {

// Grows `items`, room for `capacity` items of `size` bytes, to room for at
// least `count` (more than capacity): doubled, or more when that is not
// enough. 0 with both updated, or -ENOMEM with both as they were. Out of
// line, so that each kind of array does not carry a copy.
int grow_storage(void *&items, std::size_t &capacity, std::size_t count, std::size_t size) noexcept;

template <typename T>
class growing_array {
    // Moved by realloc: only what a copy of its bytes moves.
    static_assert(std::is_trivially_copyable_v<T>);

public:
    growing_array() noexcept = default;
    growing_array(const growing_array &) = delete;
    growing_array &operator=(const growing_array &) = delete;

    // Room for at least `count` items in all, doubling the room when it
    // grows. 0, or -ENOMEM with the array as it was.
    int reserve(std::size_t count) noexcept
    {
        if (count <= capacity_)
            return 0;
        void *items = items_.get();
        int r = grow_storage(items, capacity_, count, sizeof(T));
        if (r == 0) {
            (void)items_.release();
            items_.reset(static_cast<T *>(items));
        }
        return r;
    }

    // Appends item. 0, or -ENOMEM with the array as it was.
    int push(const T &item) noexcept
    {
        if (int r = reserve(size_ + 1); r < 0)
            return r;
        items_[size_++] = item;
        return 0;
    }

    // Appends item, then `ending` after it, in room of its own that is not
    // counted in size(): an array of records stays ended by, say, a record
    // whose name is null. 0, or -ENOMEM with the array as it was.
    int push(const T &item, const T &ending) noexcept
    {
        if (int r = reserve(size_ + 2); r < 0)
            return r;
        items_[size_++] = item;
        items_[size_] = ending;
        return 0;
    }

    // Counts `n` more items as filled: the caller wrote them in the room
    // after size() (read(2) into it, say). n is at most room().
    void fill(std::size_t n) noexcept { size_ += n; }

    // Takes out the item at e, putting the last one in its place.
    void erase_unordered(T *e) noexcept { *e = items_[--size_]; }

    void clear() noexcept { size_ = 0; }

    // The items, which belong to the caller from here on; the array is
    // empty.
    malloc_ptr<T[]> release() noexcept
    {
        size_ = capacity_ = 0;
        return malloc_ptr<T[]>(items_.release());
    }

    void swap(growing_array &other) noexcept
    {
        items_.swap(other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    // Null while the array never had room.
    T *data() const noexcept { return items_.get(); }
    std::size_t size() const noexcept { return size_; }
    // The items there is room for after size() before the array grows.
    std::size_t room() const noexcept { return capacity_ - size_; }
    T &operator[](std::size_t i) const noexcept { return items_[i]; }
    T *begin() const noexcept { return items_.get(); }
    T *end() const noexcept { return items_.get() + size_; }

private:
    malloc_ptr<T[]> items_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace kestroval
