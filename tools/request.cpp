// SPDX-License-Identifier: LGPL-2.1-or-later
#include "request.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "messages.h"
#include "options.h"
#include "shared/bus_contract.h"
#include "shared/malloc_ptr.h"
#include "shared/read_to_end.h"
#include "shared/unique_fd.h"

namespace tool {
namespace {

// The most bytes a file of records may hold: no more can go in one
// request, and /dev/zero or a FIFO fed without end must not take all of
// memory.
constexpr std::size_t file_bound = kestroval::bus::max_message_size;
// What a file of records is first given room for; it grows from there.
constexpr std::size_t first_room = 4096;

const char *shown_path(const char *path)
{
    return std::strcmp(path, "-") == 0 ? "standard input" : path;
}

} // namespace

int request_builder::push(const char *name, const char *value, record_origin origin) noexcept
{
    // The records stay ended by a record whose name is null.
    if (int r = records_.push({name, value}, {nullptr, nullptr}); r < 0)
        return r;
    return origins_.push(origin);
}

int request_builder::add_operand(const command &cmd, char *operand, int place)
{
    // A mistyped "NAME VALUE" or "=VALUE" is a value: the message names
    // the operand by its place, never by what it holds.
    char *equals = std::strchr(operand, '=');
    if (equals == nullptr)
        return usage_error(&cmd, "operand %d has no '=': each operand is NAME=VALUE", place);
    if (equals == operand)
        return usage_error(&cmd, "operand %d has no NAME before '='", place);
    *equals = '\0';
    if (push(operand, equals + 1, {nullptr, 0, false}) < 0) {
        report(cmd.name, "%s", std::strerror(ENOMEM));
        return exit_failed;
    }
    return keep_going;
}

int request_builder::add_file(const char *path, kestroval::record_form form)
{
    kestroval::unique_fd owned;
    int fd = 0;
    if (std::strcmp(path, "-") != 0) {
        owned.reset(::open(path, O_RDONLY | O_CLOEXEC));
        if (!owned) {
            int error = errno;
            read_words words;
            const char *what = error == ENOENT || error == ELOOP ? what_stands(path, words) : nullptr;
            report(path, "%s", what != nullptr ? what : std::strerror(error));
            return exit_failed;
        }
        fd = owned.get();
    }
    // The whole file, with room for the byte the parser may write after it.
    kestroval::growing_array<unsigned char> bytes;
    if (int r = kestroval::read_to_end(fd, first_room, file_bound, bytes); r < 0) {
        if (r == -EFBIG)
            report(shown_path(path), "holds more than %zu bytes, the most one message of the system bus carries",
                   file_bound);
        else {
            // A folder opens, and its first read says what it is.
            read_words words;
            const char *what = r == -EISDIR ? what_stands(path, words) : nullptr;
            report(shown_path(path), "%s", what != nullptr ? what : std::strerror(-r));
        }
        return exit_failed;
    }
    std::size_t size = bytes.size();
    kestroval::malloc_ptr<unsigned char[]> data = bytes.release();
    char *text = reinterpret_cast<char *>(data.get());
    // The records point into it until the builder goes.
    if (buffers_.take(data) < 0) {
        report(shown_path(path), "%s", std::strerror(ENOMEM));
        return exit_failed;
    }

    struct context {
        request_builder *builder;
        const char *path;
        bool nul;
    } c{this, path, form == kestroval::record_form::nul};
    auto take = [](void *raw, std::size_t number, const char *name, const char *value) -> const char * {
        auto &in = *static_cast<context *>(raw);
        return in.builder->push(name, value, {in.path, number, in.nul}) < 0 ? std::strerror(ENOMEM) : nullptr;
    };
    bool nul = c.nul;
    kestroval::record_error error;
    if (!kestroval::parse_records(text, size, form, take, &c, &error)) {
        char where[320];
        std::snprintf(where, sizeof where, "%s, %s %zu", shown_path(path), nul ? "record" : "line", error.number);
        report(where, "%s", error.reason);
        return exit_failed;
    }
    return keep_going;
}

void request_builder::describe(std::size_t i, char *out, std::size_t size) const noexcept
{
    const record_origin &o = origin(i);
    if (o.file == nullptr)
        std::snprintf(out, size, "%s", records_[i].name);
    else
        std::snprintf(out, size, "%s, %s %zu", shown_path(o.file), o.nul ? "record" : "line", o.number);
}

} // namespace tool
