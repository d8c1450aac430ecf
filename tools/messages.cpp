// SPDX-License-Identifier: LGPL-2.1-or-later
#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shared/device.h"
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

std::size_t escape_byte(unsigned char byte, char (&out)[4])
{
    static constexpr char hex[] = "0123456789abcdef";
    if (byte == '\n') {
        out[0] = '\\';
        out[1] = 'n';
        return 2;
    }
    if (byte < 0x20 || byte == 0x7f) {
        out[0] = '\\';
        out[1] = 'x';
        out[2] = hex[byte >> 4];
        out[3] = hex[byte & 0xf];
        return 4;
    }
    out[0] = static_cast<char>(byte);
    return 1;
}

void put_escaped(const char *text)
{
    for (const char *p = text; *p != '\0'; p++) {
        char bytes[4];
        std::fwrite(bytes, 1, escape_byte(static_cast<unsigned char>(*p), bytes), stderr);
    }
}

void vreport(const char *subject, const char *format, va_list args)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", program);
    if (subject != nullptr) {
        if (*subject == '\0')
            std::fputs("\"\"", stderr);
        put_escaped(subject);
        std::fputs(": ", stderr);
    }
    std::vfprintf(stderr, format, args);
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
