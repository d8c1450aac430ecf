// SPDX-License-Identifier: LGPL-2.1-or-later
// Hands an owner's slot to a call that creates an object through an
// out-parameter, so the object is owned from the moment it exists:
//   sd_bus_open_system(out_ptr(bus));
// The owner takes the object when the full expression ends, whatever the
// call returned.
#pragma once

namespace kestroval {

template <typename Owner>
class out_ptr {
public:
    explicit out_ptr(Owner &owner) noexcept : owner_(owner) {}
    ~out_ptr() { owner_.reset(raw_); }
    out_ptr(const out_ptr &) = delete;
    out_ptr &operator=(const out_ptr &) = delete;

    operator typename Owner::pointer *() noexcept { return &raw_; }

private:
    Owner &owner_;
    typename Owner::pointer raw_ = nullptr;
};

} // namespace kestroval
