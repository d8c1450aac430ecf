// SPDX-License-Identifier: LGPL-2.1-or-later
#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "shared/device.h"
#include "shared/escape.h"
#include "shared/file_type.h"
#include "shared/malloc_ptr.h"
#include "shared/param_name.h"
#include "tool.h"

namespace tool {
namespace {

struct explanation {
    operation op;
    int error;
    const char *text;
};

// Where an error number's own text would mislead or say too little. The
// service's own answers are told from their names (answers.cpp).
constexpr explanation explanations[] = {
    {operation::read, ENOENT, "no such parameter"},
    {operation::read, EINVAL, kestroval::name_rule_text.data()},
    {operation::list, EIO, "cannot read the parameters in " KESTROVAL_RUN_DIR ": Input/output error"},
    {operation::list, ENOENT, "a parameter vanished while it was being listed"},
    {operation::add, EEXIST, "already exists"},
    {operation::add, EACCES, "permission denied, so it cannot be told whether it exists"},
};

} // namespace

const char *what_stands(const char *path, read_words &words)
{
    struct stat st;
    if (::lstat(path, &st) != 0)
        return nullptr;
    if (!S_ISLNK(st.st_mode))
        return S_ISREG(st.st_mode) ? nullptr : kestroval::file_type_text(st.st_mode);
    if (::stat(path, &st) != 0)
        return errno == ENOENT ? "a dangling symbolic link" : errno == ELOOP ? "a symbolic link that loops" : nullptr;
    if (S_ISREG(st.st_mode))
        return nullptr;
    std::snprintf(words.text, sizeof words.text, "a symbolic link to %s", kestroval::file_type_text(st.st_mode));
    return words.text;
}

const char *explain_read(operation op, const char *name, int error, read_words &words)
{
    // The library answers EIO for anything but a regular file, and ENOENT
    // for a link to nothing; what is there says more. The key parameter is
    // read from the caller's own file, which another name holds.
    char path[sizeof KESTROVAL_RUN_DIR + kestroval::max_name_length + 1];
    if ((error != EIO && error != ENOENT) || std::strcmp(name, kestroval::key_param) == 0 ||
        std::snprintf(path, sizeof path, "%s/%s", kestroval::run_dir, name) >= static_cast<int>(sizeof path))
        return explain(op, error);
    const char *what = what_stands(path, words);
    if (what == nullptr) {
        struct stat st;
        // There when it was opened, gone by now.
        if (error == EIO && ::lstat(path, &st) != 0 && errno == ENOENT)
            return "removed while it was read";
        return explain(op, error);
    }
    if (what != words.text)
        std::snprintf(words.text, sizeof words.text, "%s", what);
    std::size_t used = std::strlen(words.text);
    std::snprintf(words.text + used, sizeof words.text - used, ", which holds no value");
    return words.text;
}

const char *explain(operation op, int error)
{
    for (const explanation &e : explanations)
        if (e.op == op && e.error == error)
            return e.text;
    // Testing a record for add is a read of it.
    if (op == operation::add)
        return explain(operation::read, error);
    return std::strerror(error);
}

void write_escaped(std::FILE *stream, std::string_view text)
{
    while (!text.empty()) {
        char escaped[256];
        text.remove_prefix(kestroval::escape_text(text, escaped, sizeof escaped, kestroval::escape_form::message));
        std::fputs(escaped, stream);
    }
}

void put_escaped(const char *text)
{
    write_escaped(stderr, text);
}

void vreport(const char *subject, const char *format, va_list args)
{
    // Formatted whole, then escaped: what the message quotes (an operand,
    // a login) comes from elsewhere too.
    va_list again;
    va_copy(again, args);
    char small[256] = "";
    int length = std::vsnprintf(small, sizeof small, format, args);
    kestroval::malloc_ptr<char[]> large;
    if (length >= static_cast<int>(sizeof small)) {
        // Without the memory, the message is shown cut short.
        large.reset(static_cast<char *>(std::malloc(static_cast<std::size_t>(length) + 1)));
        if (large)
            std::vsnprintf(large.get(), static_cast<std::size_t>(length) + 1, format, again);
    }
    va_end(again);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", program);
    if (subject != nullptr) {
        if (*subject == '\0')
            std::fputs("\"\"", stderr);
        put_escaped(subject);
        std::fputs(": ", stderr);
    }
    put_escaped(large ? large.get() : small);
    std::fputc('\n', stderr);
}

void report(const char *subject, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vreport(subject, format, args);
    va_end(args);
}

} // namespace tool
