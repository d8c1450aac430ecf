// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/declaration_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestroval {
namespace {

// An origin holds the file's place in the list above its line's number: a
// file within the bound has fewer lines than this.
constexpr unsigned line_bits = 21;
static_assert(schema_file_bound < (std::size_t{1} << line_bits));
// The round trip must lose no bits: in a 32-bit type, 21 bits for the line leave 11 for the file's
// place.
static_assert((most_conf_files << line_bits) >> line_bits == most_conf_files);

constexpr char byte_order_mark[] = "\xef\xbb\xbf";

// Passed as the context of both callbacks. A refused line only sets refused, so reading goes on
// and later lines are told too; a failure makes take_file return an error.
struct reading {
    conf_refusal_fn tell;
    declaration_refusal_fn refuse;
    void *context;
    declarations *out;
    bool refused = false;
    // What stopped a file being taken (-ENOMEM, -E2BIG): the folders' reader
    // tells only that something failed.
    int failure = 0;
};

// The folders' refusals go to the caller's own context.
void tell_folders(void *context, const conf_refusal &refusal) noexcept
{
    auto &self = *static_cast<reading *>(context);
    self.tell(self.context, refusal);
}

int take_lines(reading &self, const conf_file &file) noexcept;

int take_file(void *context, const conf_file &file) noexcept
{
    auto &self = *static_cast<reading *>(context);
    int r = take_lines(self, file);
    if (r < 0 && self.failure == 0)
        self.failure = r;
    return r;
}

int take_lines(reading &self, const conf_file &file) noexcept
{
    // The path goes in before any line, since origin() tags lines with the last path added.
    if (int r = self.out->add_file(file.path); r < 0)
        return r;
    std::string_view rest(file.bytes, file.size);
    // Blank and refused lines count too, so the numbers match the file. A final newline starts no
    // further line: "a\nb\n" gives two.
    for (std::size_t number = 1; !rest.empty(); number++) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        auto refuse = [&](const char *reason, std::string_view field) {
            self.refuse(self.context, {file.path, number, reason, field});
            self.refused = true;
        };
        if (number == 1 && line.substr(0, 3) == byte_order_mark) {
            refuse("begins with a UTF-8 byte-order mark (a file saved by an editor that adds one?); it would be "
                   "taken into the first pattern", {});
            continue;
        }
        if (!line.empty() && line.back() == '\r') {
            refuse("ends in a carriage return (a file edited on another system?); it would be taken into the last "
                   "field", {});
            continue;
        }
        declaration d;
        declaration_error error;
        switch (parse_declaration(line, &d, &error)) {
        case declaration_line::skipped:
            break;
        case declaration_line::refused:
            refuse(error.reason, error.field);
            break;
        case declaration_line::declared:
            // The table copies the texts, which point into file.bytes. A pattern seen before is
            // replaced along with its origin, so path_of and line_of then name the later line.
            if (int r = self.out->table.add(d, self.out->origin(number)); r < 0)
                return r;
            break;
        }
    }
    return 0;
}

} // namespace

declarations::~declarations()
{
    for (char *path : paths_)
        std::free(path);
}

const char *declarations::path_of(const declaration_table::entry &e) const noexcept
{
    return paths_[e.origin >> line_bits];
}

std::size_t declarations::line_of(const declaration_table::entry &e) const noexcept
{
    return e.origin & ((std::size_t{1} << line_bits) - 1);
}

void declarations::swap(declarations &other) noexcept
{
    // Origins index paths_, so the table and the paths must change hands together.
    table.swap(other.table);
    paths_.swap(other.paths_);
}

int declarations::add_file(const char *path) noexcept
{
    // Reserving first leaves room for the push below, and a failed strdup leaves paths_ with the
    // entries it had.
    if (int r = paths_.reserve(paths_.size() + 1); r < 0)
        return r;
    char *copy = strdup(path);
    if (copy == nullptr)
        return -ENOMEM;
    paths_.push(copy);
    return 0;
}

std::size_t declarations::origin(std::size_t line) const noexcept
{
    // Needs an add_file before it: with no paths, size() - 1 would wrap.
    return ((paths_.size() - 1) << line_bits) | line;
}

int read_declarations(const char *root, bool owners_checked, conf_refusal_fn tell, declaration_refusal_fn refuse,
                      void *context, declarations &out) noexcept
{
    declarations read;
    reading state{tell, refuse, context, &read};
    conf_folders pair{root, schema_folder, owners_checked, schema_file_bound, most_conf_files};
    int r = read_conf_folders(pair, tell_folders, take_file, &state);
    // Checked before r, so the caller gets the exact -ENOMEM or -E2BIG.
    if (state.failure < 0)
        return state.failure;
    if (r < 0)
        return r;
    if (state.refused)
        return -EINVAL;
    // Reached only when no line was refused; out's former contents are freed with read.
    out.swap(read);
    return 0;
}

} // namespace kestroval
