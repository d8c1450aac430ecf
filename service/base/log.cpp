// SPDX-License-Identifier: LGPL-2.1-or-later
#include "log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shared/errno_saver.h"

namespace kestrovald {

namespace {

constinit bool with_priority = true;

} // namespace

void log_without_priority() noexcept
{
    with_priority = false;
}

int log_errno(const char *priority, int error, const char *format, ...) noexcept
{
    char text[1024];
    {
        kestroval::errno_saver saved;
        errno = -error;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n < 0)
            return error;
    }
    log_line(priority, "%s", text);
    return error;
}

void log_line(const char *priority, const char *format, ...) noexcept
{
    // One buffered line, written at once, so lines of a crash stay whole.
    char line[1024];
    int used = std::snprintf(line, sizeof line, "%skestrovald: ", with_priority ? priority : "");
    if (used < 0)
        return;
    va_list args;
    va_start(args, format);
    int more = std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
    if (more < 0)
        return;
    size_t length = static_cast<size_t>(used) + static_cast<size_t>(more);
    if (length > sizeof line - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    std::fwrite(line, 1, length, stderr);
    std::fflush(stderr);
}

std::size_t log_escape(std::string_view bytes, char *out, std::size_t size) noexcept
{
    std::size_t used = 0, taken = 0;
    while (taken < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[taken]);
        // A C1 control is 0xc2 0x80..0x9f: both bytes go as escapes.
        bool c1 = byte == 0xc2 && taken + 1 < bytes.size() &&
                  (static_cast<unsigned char>(bytes[taken + 1]) & 0xe0) == 0x80;
        std::size_t count = c1 ? 2 : 1;
        bool escaped = c1 || byte < 0x20 || byte == 0x7f || byte == '"' || byte == '\\';
        std::size_t needed = escaped ? 4 * count : 1;
        if (used + needed >= size)
            break;
        for (std::size_t i = 0; i < count; i++) {
            auto b = static_cast<unsigned char>(bytes[taken + i]);
            if (escaped)
                used += static_cast<std::size_t>(std::snprintf(out + used, size - used, "\\x%02x", b));
            else
                out[used++] = static_cast<char>(b);
        }
        taken += count;
    }
    out[used] = '\0';
    return taken;
}

} // namespace kestrovald
