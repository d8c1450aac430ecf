// SPDX-License-Identifier: LGPL-2.1-or-later
#include "param_set.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kestrovald {

// Keeps name/value pairs in one malloc'd array sorted by name, where the first size_ slots hold
// live objects and the rest, up to capacity_, is raw memory. Lookup, insertion and removal find
// their slot through lower_bound. What can run out of memory is done before the set is changed, or
// in a local set swapped in at the end.
bool text::assign(std::string_view bytes) noexcept
{
    // Allocated before the old text goes, so a failure changes nothing.
    kestroval::malloc_ptr<char> copy(static_cast<char *>(std::malloc(bytes.size() + 1)));
    if (!copy)
        return false;
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    copy.get()[bytes.size()] = '\0';
    data_ = std::move(copy);
    size_ = bytes.size();
    return true;
}

namespace {

// The first position whose name is not less than name.
std::size_t lower_bound(const param *items, std::size_t size, std::string_view name) noexcept
{
    // Names before low are less, names from high on are not. Seeking "d" in a, c, e: middle 1
    // moves low to 2, middle 2 moves high to 2, and 2 is returned.
    std::size_t low = 0, high = size;
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        if (items[middle].name.view() < name)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The objects were built by placement new, so their destructors are run by hand; size must count
// live objects only.
void destroy(param *items, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size; ++i)
        items[i].~param();
    std::free(items);
}

} // namespace

param_set::param_set(param_set &&other) noexcept
{
    swap(other);
}

param_set &param_set::operator=(param_set &&other) noexcept
{
    if (this != &other) {
        // Takes the old content and frees it at the end of the block, leaving other empty.
        param_set gone;
        swap(gone);
        swap(other);
    }
    return *this;
}

param_set::~param_set()
{
    destroy(items_, size_);
}

const param *param_set::find(std::string_view name) const noexcept
{
    std::size_t at = lower_bound(items_, size_, name);
    // at equals size_ when every name is less, so the bound is tested before the slot is read.
    return at < size_ && items_[at].name.view() == name ? &items_[at] : nullptr;
}

int param_set::set(std::string_view name, std::string_view value) noexcept
{
    // Copied before anything is replaced, so value may even point into this set.
    text new_value;
    if (!new_value.assign(value))
        return -ENOMEM;
    std::size_t at = lower_bound(items_, size_, name);
    if (at < size_ && items_[at].name.view() == name) {
        items_[at].value = std::move(new_value);
        return 0;
    }
    param added;
    if (!added.name.assign(name))
        return -ENOMEM;
    added.value = std::move(new_value);
    if (size_ == capacity_) {
        // A new array, the records moved over: no realloc of objects that
        // own memory.
        std::size_t capacity = capacity_ ? capacity_ * 2 : 8;
        if (capacity > SIZE_MAX / sizeof(param))
            return -ENOMEM;
        auto *items = static_cast<param *>(std::malloc(capacity * sizeof(param)));
        if (!items)
            return -ENOMEM;
        for (std::size_t i = 0; i < size_; ++i)
            new (&items[i]) param(std::move(items_[i]));
        // Records that were moved from are still objects and need their destructors.
        destroy(items_, size_);
        items_ = items;
        capacity_ = capacity;
    }
    // The shift assigns to live objects, so the raw slot at the end gets an empty one first.
    // Inserting at 1 of 3 moves 2 to 3, then 1 to 2, going down so that nothing is overwritten.
    new (&items_[size_]) param();
    for (std::size_t i = size_; i > at; --i)
        items_[i] = std::move(items_[i - 1]);
    items_[at] = std::move(added);
    ++size_;
    return 0;
}

bool param_set::erase(std::string_view name) noexcept
{
    std::size_t at = lower_bound(items_, size_, name);
    if (at == size_ || items_[at].name.view() != name)
        return false;
    for (std::size_t i = at; i + 1 < size_; ++i)
        items_[i] = std::move(items_[i + 1]);
    // After the shift the last slot is a spare; it becomes raw memory again and the capacity
    // stays.
    items_[--size_].~param();
    return true;
}

int param_set::assign(const param_set &other) noexcept
{
    if (this == &other)
        return 0;
    param_set copy;
    if (other.size_) {
        copy.items_ = static_cast<param *>(std::malloc(other.size_ * sizeof(param)));
        if (!copy.items_)
            return -ENOMEM;
        copy.capacity_ = other.size_;
    }
    for (const param &p : other) {
        new (&copy.items_[copy.size_]) param();
        // Counted before its texts are filled, so that on failure the destructor of copy frees
        // this record too.
        ++copy.size_;
        param &to = copy.items_[copy.size_ - 1];
        if (!to.name.assign(p.name.view()) || !to.value.assign(p.value.view()))
            return -ENOMEM;
    }
    swap(copy);
    return 0;
}

void param_set::swap(param_set &other) noexcept
{
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

// Sorted, unique names put equal pairs at equal positions, so one pass is enough; capacity plays
// no part.
bool operator==(const param_set &a, const param_set &b) noexcept
{
    if (a.size_ != b.size_)
        return false;
    for (std::size_t i = 0; i < a.size_; ++i)
        if (a.items_[i].name.view() != b.items_[i].name.view() ||
            a.items_[i].value.view() != b.items_[i].value.view())
            return false;
    return true;
}

} // namespace kestrovald
