// SPDX-License-Identifier: LGPL-2.1-or-later
#include "record_output.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "messages.h"
#include "shared/param_name.h"

namespace tool {
namespace {

// "changed " or "removed ", a name of the longest kind with every byte
// escaped, and the end of the record.
constexpr std::size_t longest_record = 8 + 4 * kestroval::max_name_length + 1;

} // namespace

void record_output::add(const char *word, const char *name) noexcept
{
    if (sizeof buffer_ - used_ < longest_record)
        flush();
    if (error_ != 0)
        return;
    std::size_t word_length = std::strlen(word);
    std::memcpy(buffer_ + used_, word, word_length);
    used_ += word_length;
    buffer_[used_++] = ' ';
    // Names from the directory and from the operands pass the name rule,
    // so they fit.
    for (const char *p = name; *p != '\0' && p - name < static_cast<std::ptrdiff_t>(kestroval::max_name_length); p++) {
        if (null_) {
            buffer_[used_++] = *p;
            continue;
        }
        char text[4];
        std::size_t n = escape_byte(static_cast<unsigned char>(*p), text);
        std::memcpy(buffer_ + used_, text, n);
        used_ += n;
    }
    buffer_[used_++] = null_ ? '\0' : '\n';
}

int record_output::flush(const volatile std::sig_atomic_t *stop) noexcept
{
    std::size_t done = 0;
    while (error_ == 0 && done < used_) {
        ssize_t n = ::write(STDOUT_FILENO, buffer_ + done, used_ - done);
        if (n < 0 && errno == EINTR && (stop == nullptr || *stop == 0))
            continue;
        if (n < 0)
            error_ = -errno;
        else
            done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return error_;
}

} // namespace tool
