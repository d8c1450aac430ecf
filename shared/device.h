// SPDX-License-Identifier: LGPL-2.1-or-later
// The device's facts, as the library reads them, the service publishes them
// and the tool explains them: where the parameters are, how many a listing
// holds, and how the key parameter's per-user files are named.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kestroval {

// The run-time directory: one file per parameter, the file's name the
// parameter's, its whole content the value. The macro is for texts that
// name it.
#define KESTROVAL_RUN_DIR "/run/libkestroval"
inline constexpr char run_dir[] = KESTROVAL_RUN_DIR;

// The most parameters a listing of the run-time directory hands out
// (kestroval_get_all): a listing that reaches this many may be incomplete.
inline constexpr std::size_t listing_capacity = 61;

// The key parameter, and the prefix of its per-user files: "VURNNSKEY-"
// followed by a login name. The library reads the file of the calling user
// where it is one of a fixed few; the service publishes every such file for
// the user it names to read, and for no one else. The macro is for texts
// that name it.
#define KESTROVAL_KEY_PARAM "VURNNSKEY"
inline constexpr char key_param[] = KESTROVAL_KEY_PARAM;
inline constexpr char key_file_prefix[] = "VURNNSKEY-";
inline constexpr std::size_t key_file_prefix_length = sizeof key_file_prefix - 1;

// Whether name is a key file's: it begins with the prefix.
constexpr bool is_key_file_name(std::string_view name) noexcept
{
    return name.substr(0, key_file_prefix_length) == key_file_prefix;
}

// The login a key file names ("keystore" for "VURNNSKEY-keystore"; empty
// for "VURNNSKEY-" itself). Only for a name that is_key_file_name.
constexpr std::string_view key_file_login(std::string_view name) noexcept
{
    return name.substr(key_file_prefix_length);
}

// The key file of a login, made at compile time: key_file_name("daemon")
// holds "VURNNSKEY-daemon" and its terminating zero.
template <std::size_t N>
constexpr std::array<char, key_file_prefix_length + N> key_file_name(const char (&login)[N]) noexcept
{
    std::array<char, key_file_prefix_length + N> name{};
    for (std::size_t i = 0; i < key_file_prefix_length; i++)
        name[i] = key_file_prefix[i];
    for (std::size_t i = 0; i < N; i++)
        name[key_file_prefix_length + i] = login[i];
    return name;
}

} // namespace kestroval
