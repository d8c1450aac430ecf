// SPDX-License-Identifier: LGPL-2.1-or-later
// One line of a declarations file: which parameters it covers, their type
// and who may do what with them.
//
//   PATTERN TYPE [ACCESS...]
//
// Fields are separated by spaces or tabs. A blank line, or one whose first
// byte after blanks is "#", declares nothing. PATTERN is a name, or a prefix
// followed by a final "*" (a final "*" always means a prefix, so a name
// that ends in "*" cannot be declared); the name or prefix must pass the
// name rule. TYPE is read by shared/param_type.h. ACCESS, each word at most
// once:
//
//   write-once             stored when absent, never changed after
//   read-only              the defaults' value alone
//   keep                   kept by a clear
//   writers=GROUP[,GROUP]  these groups may write the names too
//   readers=GROUP          published for this group alone
//
// write-once with read-only is refused (one says a method stores it once,
// the other that no method does), and so is read-only with writers= (a
// group given the right to write what nobody may). keep beside either is
// redundant and allowed. Group names are taken as written, to be looked up
// by whoever enforces them; one holds no blank and no control byte. No
// line holds a NUL byte, which would cut a field short where it is used as
// a C text (a group's lookup).
//
// The guarded names keep their own rule: the key parameter, its key files,
// and the overrides, names that hold "-fixed" (the library gives whoever
// may not read an override the value of the name without it). A readers=
// line that names one of them exactly is refused, and so is one whose
// prefix covers nothing but them (a prefix of key files, or one that holds
// "-fixed"). Through a shorter prefix it just does not reach them
// (shared/declaration_table.h). writers= on a prefix that covers nothing
// but guarded names is refused likewise; it reaches one only when the line
// names it exactly.
#pragma once

#include <string_view>

#include "shared/param_type.h"

namespace kestroval {

struct declaration {
    // The name, or the prefix without its "*".
    std::string_view pattern;
    bool prefix = false;
    std::string_view type_text;
    param_type type;
    bool write_once = false;
    bool read_only = false;
    bool keep = false;
    // As written after "writers=" ("netcfg,ops") and "readers="; empty
    // when not given.
    std::string_view writers;
    std::string_view readers;
};

// A refused line: the reason, and the field it concerns (empty when it is
// the line as a whole).
struct declaration_error {
    const char *reason = "";
    std::string_view field;
};

enum class declaration_line : unsigned char { declared, skipped, refused };

// Why a line is refused, besides the name rule (name_rule_text) and the
// type's reasons (shared/param_type.h).
inline constexpr char declaration_nul_text[] = "holds a NUL byte, which no declaration can";
inline constexpr char declaration_no_type_text[] = "a declaration needs a pattern and a type";
inline constexpr char declaration_star_text[] = "a pattern ends in one \"*\" at most";
inline constexpr char declaration_access_text[] =
    "not an access (write-once, read-only, keep, writers=GROUP[,GROUP], readers=GROUP)";
inline constexpr char declaration_twice_text[] = "given twice";
inline constexpr char declaration_group_text[] = "not a group name (not empty, no \",\", blank or control byte)";
inline constexpr char declaration_one_reader_text[] = "readers= names one group";
inline constexpr char declaration_once_read_only_text[] = "write-once and read-only contradict each other";
inline constexpr char declaration_read_only_writers_text[] = "read-only and writers= contradict each other";
inline constexpr char declaration_guarded_readers_text[] =
    "readers= does not apply to the key parameter, its key files or names that hold \"-fixed\"";
inline constexpr char declaration_unreachable_writers_text[] =
    "writers= reaches the key files and names that hold \"-fixed\" only when named exactly";

// Reads one line (without its newline). declared with *out filled in, its
// texts pointing into line; skipped for a blank or comment line; refused
// with *error set. *out is filled in only for a declared line.
declaration_line parse_declaration(std::string_view line, declaration *out, declaration_error *error) noexcept;

// Whether name is guarded (above): the key parameter, a key file or an
// override.
bool is_guarded_name(std::string_view name) noexcept;
// Whether every name that begins with prefix is guarded.
bool covers_guarded_alone(std::string_view prefix) noexcept;

// The next group of a list of them ("a,b"): true with *group set and *list
// past it, or false when the list is empty.
bool next_group(std::string_view *list, std::string_view *group) noexcept;

} // namespace kestroval
