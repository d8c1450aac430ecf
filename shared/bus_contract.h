// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameter service's interface on the system bus, written once: the
// library and the tool call it, the service serves it, the tests' stand-in
// answers it. The interface's introspection data, installed as
// share/dbus-1/interfaces/com.vurn.KestrovalParameters1.xml, describes the
// same members; a test holds the running service to it.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

namespace kestroval::bus {

inline constexpr char service_name[] = "com.vurn.KestrovalParameters1";
inline constexpr char object_path[] = "/com/vurn/KestrovalParameters1";
inline constexpr char interface_name[] = "com.vurn.KestrovalParameters1";

// Which of an error's two numbers a method's caller gets.
enum class caller_kind : unsigned char {
    store, // kestroval_set, kestroval_add: a request of parameters
    clear, // kestroval_clear
};

// The most bytes the system bus carries in one message, its configuration's
// max_message_size as shipped: a longer request is dropped with the
// connection, and no value can be longer.
inline constexpr std::size_t max_message_size = std::size_t{32} << 20;

// A method: its member name, the D-Bus signatures of its arguments and of
// its reply, and which error numbers its answers map to.
struct method {
    const char *member;
    const char *in;
    const char *out;
    caller_kind caller;
};

// One a{ss} argument, a dictionary entry per parameter: all stored in one
// commit, or none. The reply is empty.
inline constexpr method set_parameters{"SetParameters", "a{ss}", "", caller_kind::store};
// The same, committed only when no record names a stored parameter.
inline constexpr method add_parameters{"AddParameters", "a{ss}", "", caller_kind::store};
// One "as" argument: every name given is removed, in one commit or not at
// all; a name not stored is no error. The reply is empty.
inline constexpr method remove_parameters{"RemoveParameters", "as", "", caller_kind::store};
// No argument: everything but the names the service keeps is erased. The
// reply is empty.
inline constexpr method clear_device{"ClearDevice", "", "", caller_kind::clear};

// A signal: its member name and the D-Bus signature of its arguments.
struct signal {
    const char *member;
    const char *signature;
};

// After each publish that changed /run/libkestroval, never before: the
// names put in place ("as"), then the names removed ("as"). Names only,
// never values: a listing of the directory shows the names to anyone.
inline constexpr signal parameters_changed{"ParametersChanged", "asas"};

// An error the service answers with, and the error number each kind of
// caller takes it for. Clearing has no parameter to reject and no limit to
// reach, so only a storage failure means something of its own to it.
struct error {
    const char *name;
    int from_store;
    int from_clear;

    int number_for(caller_kind caller) const noexcept { return caller == caller_kind::clear ? from_clear : from_store; }
};

// A name or a value the service rejects; the message names the record.
inline constexpr error invalid_parameter{"com.vurn.KestrovalParameters1.InvalidParameterError", EINVAL, ECOMM};
// The request would leave more parameters than the service holds.
inline constexpr error too_many_parameters{"com.vurn.KestrovalParameters1.TooManyParametersError", ENOSPC, ECOMM};
// The store failed, or the change is stored but not yet published.
inline constexpr error media{"com.vurn.KestrovalParameters1.MediaError", EIO, EIO};
// AddParameters: a record names a stored parameter; the message names it.
inline constexpr error parameter_exists{"com.vurn.KestrovalParameters1.ParameterExistsError", EEXIST, ECOMM};

inline constexpr std::array<error, 4> errors{invalid_parameter, too_many_parameters, media, parameter_exists};

// The message of a refusal that names a record: "record N (\"NAME\"): WHY",
// N the record's place in the request, from 1. The service tells the caller
// the name as it came and its log the name escaped; the tool reads N back
// to name the line of a file that the record came from.
//
// Writes the message into out (size bytes, at least 1: terminated, cut
// short where it does not fit), with "..." after the name when the caller
// cut it short.
void format_refusal(char *out, std::size_t size, unsigned record, std::string_view name, bool cut,
                    const char *why) noexcept;
// The N of a refusal's message, or 0 when the message is of another shape.
unsigned long parse_refusal(const char *message) noexcept;

// How a MediaError's message begins when the change is stored, and only not
// published yet: it shows once it is.
inline constexpr char stored_not_published[] = "stored, but not published";

// How a MediaError's message begins when a clear is refused because a
// defaults file breaks a rule or cannot be read: the file (and the line)
// follows, and nothing changed.
inline constexpr char defaults_refused[] = "a defaults file is refused: ";
// The same when a declarations file is refused.
inline constexpr char declarations_refused[] = "a declarations file is refused: ";

// The group whose members may write besides root: the bus's shipped policy
// lets it call, and the service takes it unless told another.
inline constexpr char writers_group[] = "kestroval";

// How the service's own AccessDenied messages begin: that the caller is
// not of those who may write (the writers' group's name follows), or that
// it cannot be identified (the reason follows). The bus's policy refuses
// with texts of its own.
inline constexpr char refused_writer[] = "only root and members of group ";
inline constexpr char refused_unidentified[] = "the caller cannot be identified: ";
// How it begins for a caller that a declaration's writers= lets write some
// names, when the request names one outside them: the refusal of that
// record follows (format_refusal's shape). Unlike the others, it is no
// sign of a service without AddParameters.
inline constexpr char refused_delegated[] = "not delegated to the caller's groups: ";

// Any other answer, and none at all, is ECOMM to every caller.
inline constexpr int other_answer = ECOMM;

// The bus's own name for a caller that its policy or the service refuses.
inline constexpr char access_denied[] = "org.freedesktop.DBus.Error.AccessDenied";
// The bus's name for a method the service does not have.
inline constexpr char unknown_method[] = "org.freedesktop.DBus.Error.UnknownMethod";

} // namespace kestroval::bus
