// SPDX-License-Identifier: LGPL-2.1-or-later
// The log line of one request: the caller's uid, the method, the names it
// named and the outcome. It never holds a value: key parameters are
// secrets.
#pragma once

#include <cstddef>
#include <string_view>

#include <sys/types.h>

#include <systemd/sd-bus.h>

namespace kestrovald {

class request_log {
public:
    // Verbose, the line is written for a request that changed nothing too.
    request_log(const char *method, bool verbose) noexcept : method_(method), verbose_(verbose) {}
    request_log(const request_log &) = delete;
    request_log &operator=(const request_log &) = delete;

    void set_uid(uid_t uid) noexcept { uid_ = uid; }
    // Adds a name, quoted, with unprintable bytes escaped so that no name
    // can forge a line; very long names and very many are cut short.
    void add_name(std::string_view name) noexcept;

    // Notes that record index (from 1), of this name, was refused for what:
    // the line tells it with the name escaped, where the caller's answer
    // quotes it as it came.
    void refuse(unsigned index, std::string_view name, const char *what) noexcept;

    // Notes that the signal of what the request published could not be
    // sent (r, a negative errno): the line says so.
    void note_not_announced(int r) noexcept { not_announced_ = r; }

    // Notes that the request asks for the state as it is: when it succeeds
    // and is not verbose, no line is written, since the log is the record
    // of who changed what and of who was refused.
    void note_unchanged() noexcept { unchanged_ = true; }

    // Logs the line with the outcome: success when r >= 0, else the error's
    // name and message (the refusal, when one was noted), or r's errno when
    // sd-bus will name the error. Returns r.
    int finish(int r, const sd_bus_error *error) noexcept;

private:
    void append(std::string_view bytes) noexcept;

    const char *method_;
    uid_t uid_ = static_cast<uid_t>(-1);
    char names_[512];
    std::size_t used_ = 0;
    std::size_t left_out_ = 0;
    char refusal_[384] = "";
    int not_announced_ = 0;
    bool verbose_;
    bool unchanged_ = false;
};

// How long a name is shown, in the log and in a refusal; only invalid names
// are longer.
inline constexpr std::size_t shown_name_bytes = 64;

} // namespace kestrovald
