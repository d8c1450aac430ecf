// SPDX-License-Identifier: LGPL-2.1-or-later
#include "request_log.h"

#include <cstdio>
#include <cstring>

#include "log.h"
#include "shared/bus_contract.h"
#include "utf8_cut.h"

namespace kestrovald {
namespace {

// Refusals are the caller's business, failures of the medium the device's.
const char *priority_of(const char *error_name) noexcept
{
    if (error_name == nullptr)
        return SD_WARNING;
    namespace bus = kestroval::bus;
    if (std::strcmp(error_name, bus::media.name) == 0)
        return SD_ERR;
    for (const char *refusal : {bus::access_denied, bus::invalid_parameter.name, bus::too_many_parameters.name,
                                bus::parameter_exists.name})
        if (std::strcmp(error_name, refusal) == 0)
            return SD_NOTICE;
    return SD_WARNING;
}

// A name as the log shows it: cut short at a character's end, escaped.
// True when it was cut.
bool escape_name(std::string_view name, char (&out)[shown_name_bytes * 4 + 1]) noexcept
{
    std::size_t shown = utf8_cut(name, shown_name_bytes);
    log_escape(name.substr(0, shown), out, sizeof out);
    return shown < name.size();
}

} // namespace

void request_log::append(std::string_view bytes) noexcept
{
    std::memcpy(names_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void request_log::add_name(std::string_view name) noexcept
{
    char shown[shown_name_bytes * 4 + 1];
    bool cut = escape_name(name, shown);
    std::size_t length = std::strlen(shown);
    // Once one is left out, so are the rest: the line keeps their order. A
    // name takes " \"", its bytes and "...\"" at most.
    if (left_out_ > 0 || used_ + length + 6 > sizeof names_) {
        left_out_++;
        return;
    }
    append(" \"");
    append({shown, length});
    append(cut ? "...\"" : "\"");
}

void request_log::refuse(unsigned index, std::string_view name, const char *what) noexcept
{
    char shown[shown_name_bytes * 4 + 1];
    bool cut = escape_name(name, shown);
    kestroval::bus::format_refusal(refusal_, sizeof refusal_, index, shown, cut, what);
}

int request_log::finish(int r, const sd_bus_error *error) noexcept
{
    if (r >= 0 && unchanged_ && not_announced_ == 0 && !verbose_)
        return r;
    char more[112] = "";
    if (left_out_ > 0)
        std::snprintf(more, sizeof more, " (and %zu more)", left_out_);
    const char *uid_text = "uid ?";
    char uid_buffer[24];
    if (uid_ != static_cast<uid_t>(-1)) {
        std::snprintf(uid_buffer, sizeof uid_buffer, "uid %u", static_cast<unsigned>(uid_));
        uid_text = uid_buffer;
    }
    int names = static_cast<int>(used_);
    // A change done whose signal could not be sent: watchers of the bus
    // missed it, readers of the files did not.
    if (not_announced_ < 0)
        std::snprintf(more + std::strlen(more), sizeof more - std::strlen(more), "; not announced: %s",
                      std::strerror(-not_announced_));
    if (r >= 0)
        log_line(not_announced_ < 0 ? SD_WARNING : SD_INFO, "%s: %s%.*s%s: done", uid_text, method_, names, names_,
                 more);
    else if (error != nullptr && sd_bus_error_is_set(error))
        log_line(priority_of(error->name), "%s: %s%.*s%s: %s: %s", uid_text, method_, names, names_, more,
                 error->name, refusal_[0] != '\0' ? refusal_ : error->message != nullptr ? error->message : "");
    else
        log_line(SD_WARNING, "%s: %s%.*s%s: %s", uid_text, method_, names, names_, more, std::strerror(-r));
    return r;
}

} // namespace kestrovald
