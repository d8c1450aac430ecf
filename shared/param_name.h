// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameter-name rule, one for the library, the tool and the service.
#pragma once

#include <array>
#include <cstddef>

namespace kestroval {

inline constexpr std::size_t max_name_length = 62;

namespace detail {

constexpr std::size_t decimal_digits(std::size_t n) noexcept
{
    return n < 10 ? 1 : 1 + decimal_digits(n / 10);
}

// The rule in words, made at compile time from max_name_length.
constexpr auto name_rule_words() noexcept
{
    constexpr char head[] = "not a valid parameter name (1 to ";
    constexpr char tail[] = " bytes, not beginning with \".\", no \"/\")";
    constexpr std::size_t digits = decimal_digits(max_name_length);
    std::array<char, sizeof head - 1 + digits + sizeof tail> words{};
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < sizeof head; i++)
        words[at++] = head[i];
    for (std::size_t n = max_name_length, i = digits; i > 0; n /= 10, i--)
        words[at + i - 1] = static_cast<char>('0' + n % 10);
    at += digits;
    for (char c : tail)
        words[at++] = c;
    return words;
}

} // namespace detail

// What a name that fails the rule is told, wherever it is refused: by the
// tool, by the parser of parameters as text and by the service.
inline constexpr auto name_rule_text = detail::name_rule_words();

// True when name may be used as a parameter name: not null, 1 to 62 bytes,
// not beginning with "." and holding no "/". Nothing else is tested.
bool param_name_is_valid(const char *name) noexcept;

// True when a listing of the run-time directory shows a regular file of this
// name: overrides ("-fixed" anywhere) and the per-user key files ("VURNNSKEY-"
// first) are read through their own rules, not listed.
bool param_name_is_listed(const char *name) noexcept;

} // namespace kestroval
