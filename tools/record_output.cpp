// SPDX-License-Identifier: LGPL-2.1-or-later
#include "record_output.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <unistd.h>

#include "shared/escape.h"
#include "shared/param_name.h"

namespace tool {
namespace {

// "changed " or "removed ", a name of the longest kind with every byte
// escaped, and the end of the record (or the escaper's terminating zero).
constexpr std::size_t longest_record = 8 + kestroval::escaped_byte_size * kestroval::max_name_length + 1;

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
    std::string_view shown(name, strnlen(name, kestroval::max_name_length));
    if (null_) {
        std::memcpy(buffer_ + used_, shown.data(), shown.size());
        used_ += shown.size();
    } else {
        kestroval::escape_text(shown, buffer_ + used_, sizeof buffer_ - used_, kestroval::escape_form::message);
        used_ += std::strlen(buffer_ + used_);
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
