// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/declaration.h"

#include <cstddef>
#include <cstring>

#include "shared/device.h"
#include "shared/param_name.h"

namespace kestroval {
namespace {

constexpr bool is_blank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// The next field of the line, and the line past it; empty at the end.
std::string_view next_field(std::string_view *line) noexcept
{
    std::size_t start = 0;
    while (start < line->size() && is_blank((*line)[start]))
        start++;
    std::size_t end = start;
    while (end < line->size() && !is_blank((*line)[end]))
        end++;
    std::string_view field(line->data() + start, end - start);
    line->remove_prefix(end);
    return field;
}

bool passes_name_rule(std::string_view name) noexcept
{
    // A terminated copy for the rule; one byte past the longest name tells a
    // longer one.
    char copy[max_name_length + 2];
    std::size_t n = name.size() < sizeof copy - 1 ? name.size() : sizeof copy - 1;
    std::memcpy(copy, name.data(), n);
    copy[n] = '\0';
    // The line holds no NUL byte (parse_declaration): the copy is the name.
    return param_name_is_valid(copy);
}

const char *read_pattern(std::string_view field, declaration *d) noexcept
{
    d->prefix = !field.empty() && field.back() == '*';
    d->pattern = d->prefix ? field.substr(0, field.size() - 1) : field;
    if (d->prefix && !d->pattern.empty() && d->pattern.back() == '*')
        return declaration_star_text;
    return passes_name_rule(d->pattern) ? nullptr : name_rule_text.data();
}

// A byte no group name holds: a blank, or a control byte.
constexpr bool is_blank_or_control(char c) noexcept
{
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
}

// Checks a list of groups: none empty, none with a blank or a control
// byte, none twice. Null, or the reason with *which the group refused.
const char *check_groups(std::string_view list, std::string_view *which) noexcept
{
    *which = list;
    // A last group that is empty ends no walk: seen here.
    if (list.empty() || list.back() == ',')
        return declaration_group_text;
    std::string_view rest = list, group;
    for (std::size_t index = 0; next_group(&rest, &group); index++) {
        *which = group;
        if (group.empty())
            return declaration_group_text;
        for (char c : group)
            if (is_blank_or_control(c))
                return declaration_group_text;
        std::string_view earlier = list, other;
        for (std::size_t i = 0; i < index && next_group(&earlier, &other); i++)
            if (other == group)
                return declaration_twice_text;
    }
    return nullptr;
}

// One ACCESS word into d; null, or the reason it is refused.
const char *read_access(std::string_view word, declaration *d, std::string_view *field) noexcept
{
    *field = word;
    bool *flag = word == "write-once"  ? &d->write_once
                 : word == "read-only" ? &d->read_only
                 : word == "keep"      ? &d->keep
                                       : nullptr;
    if (flag != nullptr) {
        if (*flag)
            return declaration_twice_text;
        *flag = true;
        return nullptr;
    }
    constexpr std::string_view writers = "writers=", readers = "readers=";
    std::string_view *list = word.substr(0, writers.size()) == writers   ? &d->writers
                             : word.substr(0, readers.size()) == readers ? &d->readers
                                                                         : nullptr;
    if (list == nullptr)
        return declaration_access_text;
    if (!list->empty())
        return declaration_twice_text;
    // Both prefixes have the same length.
    *list = word;
    list->remove_prefix(writers.size());
    if (list == &d->readers && list->find(',') != std::string_view::npos)
        return declaration_one_reader_text;
    return check_groups(*list, field);
}

// The rules between the fields, once all are read.
const char *check_whole(const declaration &d) noexcept
{
    if (d.write_once && d.read_only)
        return declaration_once_read_only_text;
    if (d.read_only && !d.writers.empty())
        return declaration_read_only_writers_text;
    // A guarded name, or a prefix that covers guarded names alone.
    bool guarded = d.prefix ? covers_guarded_alone(d.pattern) : is_guarded_name(d.pattern);
    if (!d.readers.empty() && guarded)
        return declaration_guarded_readers_text;
    if (!d.writers.empty() && d.prefix && guarded)
        return declaration_unreachable_writers_text;
    return nullptr;
}

} // namespace

bool covers_guarded_alone(std::string_view prefix) noexcept
{
    return is_key_file_name(prefix) || prefix.find("-fixed") != std::string_view::npos;
}

bool is_guarded_name(std::string_view name) noexcept
{
    return name == key_param || covers_guarded_alone(name);
}

bool next_group(std::string_view *list, std::string_view *group) noexcept
{
    if (list->empty())
        return false;
    std::size_t comma = list->find(',');
    *group = list->substr(0, comma);
    list->remove_prefix(comma == std::string_view::npos ? list->size() : comma + 1);
    return true;
}

declaration_line parse_declaration(std::string_view line, declaration *out, declaration_error *error) noexcept
{
    auto refuse = [error](const char *reason, std::string_view field) {
        error->reason = reason;
        error->field = field;
        return declaration_line::refused;
    };
    // Wherever it stands, a comment included: its field would be cut there.
    if (line.find('\0') != std::string_view::npos)
        return refuse(declaration_nul_text, {});
    std::string_view rest = line;
    std::string_view pattern = next_field(&rest);
    if (pattern.empty() || pattern[0] == '#')
        return declaration_line::skipped;
    declaration d;
    if (const char *why = read_pattern(pattern, &d); why != nullptr)
        return refuse(why, pattern);
    d.type_text = next_field(&rest);
    if (d.type_text.empty())
        return refuse(declaration_no_type_text, {});
    if (const char *why = parse_param_type(d.type_text, &d.type); why != nullptr)
        return refuse(why, d.type_text);
    for (std::string_view word = next_field(&rest); !word.empty(); word = next_field(&rest)) {
        std::string_view field;
        if (const char *why = read_access(word, &d, &field); why != nullptr)
            return refuse(why, field);
    }
    if (const char *why = check_whole(d); why != nullptr)
        return refuse(why, {});
    *out = d;
    return declaration_line::declared;
}

} // namespace kestroval
