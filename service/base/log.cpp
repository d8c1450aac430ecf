// SPDX-License-Identifier: LGPL-2.1-or-later
#include "log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "shared/errno_saver.h"
#include "shared/escape.h"

namespace kestrovald {

namespace {

// Builds each log line in a stack buffer and hands it to standard error in one piece. Two
// process-wide flags decide whether the priority goes in front: log_find_journal sets one by
// checking standard error against JOURNAL_STREAM, log_without_priority clears the other for good.
// log_errno formats its text first and leaves the output to log_line.
constinit bool with_priority = true;
// Whether standard error is the journal's, as log_find_journal found.
constinit bool to_journal = false;

// Whether standard error is the journal's stream: systemd names the stream
// it connects in JOURNAL_STREAM, "DEVICE:INODE".
bool stderr_is_journal() noexcept
{
    const char *stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr)
        return false;
    unsigned long long device = 0, inode = 0;
    char rest = 0;
    // The %c catches trailing text: "8:1234" converts two fields and passes, "8:1234x" converts
    // three and is refused.
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2)
        return false;
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return device == st.st_dev && inode == st.st_ino;
}

} // namespace

void log_find_journal() noexcept
{
    to_journal = stderr_is_journal();
}

void log_without_priority() noexcept
{
    with_priority = false;
}

int log_errno(const char *priority, int error, const char *format, ...) noexcept
{
    char text[1024];
    {
        kestroval::errno_saver saved;
        // %m prints the text of errno, which is positive, so -2 is stored as 2.
        errno = -error;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n < 0)
            return error;
    }
    // Through "%s", since percent signs in the finished text must not be read as conversions
    // again.
    log_line(priority, "%s", text);
    return error;
}

void log_line(const char *priority, const char *format, ...) noexcept
{
    // One buffered line, written at once, so lines of a crash stay whole.
    char line[1024];
    bool prefixed = with_priority && to_journal;
    int used = std::snprintf(line, sizeof line, "%skestrovald: ", prefixed ? priority : "");
    if (used < 0)
        return;
    va_list args;
    va_start(args, format);
    int more = std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
    if (more < 0)
        return;
    size_t length = static_cast<size_t>(used) + static_cast<size_t>(more);
    // vsnprintf returns the length it wanted, even when it cut the text: 12 + 2000 gives 2012,
    // capped to 1022 so that the newline still fits.
    if (length > sizeof line - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    std::fwrite(line, 1, length, stderr);
    std::fflush(stderr);
}

std::size_t log_escape(std::string_view bytes, char *out, std::size_t size) noexcept
{
    return kestroval::escape_text(bytes, out, size, kestroval::escape_form::quoted);
}

} // namespace kestrovald
