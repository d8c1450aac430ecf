// SPDX-License-Identifier: LGPL-2.1-or-later
#include "request_log.h"

#include <cstdio>
#include <cstring>

#include "log.h"
#include "shared/bus_contract.h"
#include "utf8_cut.h"

namespace kestrovald {
namespace {

// Longer names (only invalid ones are) are logged up to here.
constexpr std::size_t shown_name_bytes = 64;

// Refusals are the caller's business, failures of the medium the device's.
const char *priority_of(const char *error_name) noexcept
{
    if (error_name == nullptr)
        return SD_WARNING;
    namespace bus = kestroval::bus;
    if (std::strcmp(error_name, bus::media.name) == 0)
        return SD_ERR;
    for (const char *refusal : {bus::access_denied, bus::invalid_parameter.name, bus::too_many_parameters.name})
        if (std::strcmp(error_name, refusal) == 0)
            return SD_NOTICE;
    return SD_WARNING;
}

// Whether a name's byte is written as \xNN.
bool escaped(unsigned char byte) noexcept
{
    return byte < 0x20 || byte == 0x7f || byte == '"' || byte == '\\';
}

} // namespace

void request_log::append(std::string_view bytes) noexcept
{
    std::memcpy(names_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void request_log::add_name(std::string_view name) noexcept
{
    std::size_t shown = utf8_cut(name, shown_name_bytes);
    std::string_view cut(name.data(), shown);
    // " \"", the bytes, "...\"" at most.
    std::size_t needed = 2 + 4;
    for (char ch : cut)
        needed += escaped(static_cast<unsigned char>(ch)) ? 4 : 1;
    // Once one is left out, so are the rest: the line keeps their order.
    if (left_out_ > 0 || used_ + needed > sizeof names_) {
        left_out_++;
        return;
    }
    append(" \"");
    for (char ch : cut) {
        auto byte = static_cast<unsigned char>(ch);
        if (escaped(byte)) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            append({code, 4});
        } else {
            names_[used_++] = ch;
        }
    }
    append(shown < name.size() ? "...\"" : "\"");
}

int request_log::finish(int r, const sd_bus_error *error) noexcept
{
    char more[48] = "";
    if (left_out_ > 0)
        std::snprintf(more, sizeof more, " (and %zu more)", left_out_);
    const char *uid_text = "uid ?";
    char uid_buffer[24];
    if (uid_ != static_cast<uid_t>(-1)) {
        std::snprintf(uid_buffer, sizeof uid_buffer, "uid %u", static_cast<unsigned>(uid_));
        uid_text = uid_buffer;
    }
    int names = static_cast<int>(used_);
    if (r >= 0)
        log_line(SD_INFO, "%s: %s%.*s%s: done", uid_text, method_, names, names_, more);
    else if (error != nullptr && sd_bus_error_is_set(error))
        log_line(priority_of(error->name), "%s: %s%.*s%s: %s: %s", uid_text, method_, names, names_, more,
                 error->name, error->message != nullptr ? error->message : "");
    else
        log_line(SD_WARNING, "%s: %s%.*s%s: %s", uid_text, method_, names, names_, more, std::strerror(-r));
    return r;
}

} // namespace kestrovald
