// SPDX-License-Identifier: LGPL-2.1-or-later
#include "answers.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "messages.h"
#include "shared/bus_contract.h"
#include "tool.h"

namespace tool {
namespace {

namespace bus = kestroval::bus;

bool begins(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

// The bus's own names for a service that is not there, for one that went
// away holding the call, and for one that did not answer in time.
bool not_running(std::string_view name)
{
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           begins(name, "org.freedesktop.DBus.Error.Spawn.") || begins(name, "org.freedesktop.systemd1.");
}

// The bus answers so for the caller when the service's connection ends
// before it answered (the service died mid-request); the bus sets no time
// limit of its own on a system bus. The call had reached the service, so
// what it did with it is not known.
bool went_away(std::string_view name)
{
    return name == "org.freedesktop.DBus.Error.NoReply";
}

// The bus library's own time-out (25 s), and a bus's.
bool no_answer(std::string_view name)
{
    return name == "org.freedesktop.DBus.Error.Timeout" || name == "org.freedesktop.DBus.Error.TimedOut";
}

// sd-bus's own name for a connection that the bus closed: the bus drops a
// client that sends it a message longer than it takes.
bool disconnected(std::string_view name)
{
    return name == "org.freedesktop.DBus.Error.Disconnected";
}

bool refusal(std::string_view name)
{
    return name == bus::invalid_parameter.name || name == bus::too_many_parameters.name ||
           name == bus::parameter_exists.name;
}

// "kestroval: SUBJECT: WORDS: MESSAGE", the service's message escaped as
// text from elsewhere is.
void report_with_message(const char *subject, const char *words, const char *message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", program);
    put_escaped(subject);
    std::fprintf(stderr, ": %s", words);
    if (message[0] != '\0') {
        std::fputs(": ", stderr);
        put_escaped(message);
    }
    std::fputc('\n', stderr);
}

} // namespace

long refused_record(const kestroval::service_answer &answer, std::size_t records)
{
    const char *message = answer.message;
    // A delegated writer's refusal names its record after its own words.
    if (std::string_view(answer.name) == bus::access_denied) {
        if (!begins(message, bus::refused_delegated))
            return -1;
        message += sizeof bus::refused_delegated - 1;
    }
    unsigned long n = bus::parse_refusal(message);
    if (n == 0 || n > records)
        return -1;
    return static_cast<long>(n - 1);
}

void report_answer(const char *subject, bus::caller_kind kind, const kestroval::service_answer &answer,
                   std::uint64_t request_size)
{
    std::string_view name = answer.name;
    if (answer.stage == kestroval::request_stage::not_loaded) {
        report(subject, "libsystemd.so.0, which writing needs, cannot be loaded; nothing was sent");
        return;
    }
    if (answer.stage == kestroval::request_stage::not_built) {
        report(subject, "the system bus cannot be reached, so nothing was sent");
        return;
    }
    if (name.empty()) {
        report(subject, "no answer from the parameter service: %s", std::strerror(answer.error));
        return;
    }
    if (name == bus::access_denied) {
        // The service's own refusal says who may write, or why it cannot
        // tell; for the bus's policy the tool names the shipped group.
        if (begins(answer.message, bus::refused_writer) || begins(answer.message, bus::refused_unidentified) ||
            begins(answer.message, bus::refused_delegated))
            report_with_message(subject, "permission denied", answer.message);
        else
            report(subject, "permission denied: %s%s may write (the system bus's policy refused the request)",
                   bus::refused_writer, bus::writers_group);
        return;
    }
    if (not_running(name)) {
        report(subject, "the parameter service is not running");
        return;
    }
    if (disconnected(name)) {
        if (request_size != 0)
            report(subject,
                   "the system bus closed the connection before an answer came: the request took up to %" PRIu64
                   " bytes, perhaps more than the bus's max_message_size (%zu as shipped)",
                   request_size, bus::max_message_size);
        else
            report(subject, "the system bus closed the connection before an answer came");
        return;
    }
    if (went_away(name)) {
        report(subject, "the parameter service went away before it answered; %s",
               kind == bus::caller_kind::clear ? "the device may or may not have been cleared"
                                               : "the request may or may not have been stored");
        return;
    }
    if (no_answer(name)) {
        report(subject, "the parameter service did not answer in time");
        return;
    }
    if (refusal(name)) {
        report_with_message(subject, "refused by the parameter service", answer.message);
        return;
    }
    if (name == bus::media.name) {
        if (begins(answer.message, bus::stored_not_published))
            report_with_message(subject, "stored; not yet visible", answer.message);
        else if (begins(answer.message, bus::defaults_refused))
            // A clear that the files it brings back refuse: no fault of the
            // storage, and what to mend is the file the message names.
            report_with_message(subject, "refused: a defaults file is broken",
                                answer.message + sizeof bus::defaults_refused - 1);
        else if (begins(answer.message, bus::declarations_refused))
            report_with_message(subject, "refused: a declarations file is broken",
                                answer.message + sizeof bus::declarations_refused - 1);
        else
            report_with_message(subject,
                                kind == bus::caller_kind::clear ? "the parameter service could not clear its storage"
                                                            : "the parameter service could not store it",
                                answer.message);
        return;
    }
    char words[192];
    std::snprintf(words, sizeof words, "unexpected answer of the parameter service: %s", answer.name);
    report_with_message(subject, words, answer.message);
}

} // namespace tool
