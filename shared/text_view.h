// SPDX-License-Identifier: LGPL-2.1-or-later
// A part of a text, as std::string_view::substr gives it but never
// throwing: a start past the end gives the empty text. Nothing here links
// the C++ runtime that substr's exception would need.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestroval {

constexpr std::string_view sub(std::string_view text, std::size_t start,
                               std::size_t count = std::string_view::npos) noexcept
{
    if (start > text.size())
        start = text.size();
    std::size_t left = text.size() - start;
    return {text.data() + start, count < left ? count : left};
}

} // namespace kestroval
