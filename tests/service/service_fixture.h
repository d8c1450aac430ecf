// SPDX-License-Identifier: LGPL-2.1-or-later
// The base of the service's cases: the system bus as a device has it
// (Debian's configuration with the shipped policy) and the real kestrovald
// on it, with an empty store and an empty run-time directory unless a case
// prepares them. Helpers to write through the library and to look at what
// the service published and stored.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "service/daemon.h"
#include "support/fixture.h"
#include "support/sandbox.h"
#include "support/system_bus.h"

namespace service_test {

using records = std::vector<std::pair<std::string, std::string>>;

// kestroval_set, kestroval_add, kestroval_clear: their results.
int set(const records &params);
int add(const records &params);
int clear();
// RemoveParameters called directly, as the tool calls it: the library has
// no function for it. sd-bus's result; *answer, when given, gets the
// error's name and message.
int remove_params(const std::vector<std::string> &names, std::string *answer = nullptr);

// One entry of the run-time directory.
struct published_file {
    std::string bytes; // a regular file's content; "(not a file)" otherwise
    uid_t uid;
    gid_t gid;
    mode_t mode;
    // Its POSIX access ACL as access_acl gives it; empty without one.
    std::string acl{};
    bool operator==(const published_file &) const = default;
};
using directory = std::map<std::string, published_file>;
void PrintTo(const published_file &file, std::ostream *os);

// The service's staging folder, inside /run/libkestroval.
inline constexpr char staging_name[] = ".staging";
inline constexpr char staging_dir[] = "/run/libkestroval/.staging";

// Everything in /run/libkestroval now, but the staging folder.
directory published();
// The names and values of published(), for comparing with a state.
std::map<std::string, std::string> published_values();
// Every file of the store directory and its bytes.
std::map<std::string, std::string> stored_files();

// Root 0644 and these bytes: how an ordinary parameter is published.
published_file public_file(std::string bytes);
// How the key file of user who is published: root's, 0440, with an access
// ACL that lets who read it and no one else but root.
published_file key_file(std::string bytes, const sandbox::user &who);
// The access ACL of the file at path (not followed), read from its extended
// attribute and decoded here, its entries as getfacl lists them and joined
// by ',' ("user::r--,user:902:r--,group::---,mask::r--,other::---"); empty
// when it has none, "(unreadable: WHY)" or "(malformed)" otherwise.
std::string access_acl(const std::string &path);
// The bytes of an access ACL that lets the owner and user uid have perm (4
// read, 2 write), and no one else anything: user::, user:UID:, group::---,
// mask:: and other::---, in the kernel's form of the extended attribute.
std::string user_acl_bytes(uid_t uid, unsigned perm);

// Waits up to 5 s for done(), looking every 5 ms: for what the service does
// of its own accord. Whether done() came true.
bool eventually(const std::function<bool()> &done);
// How many times what occurs in text (a log).
std::size_t count_of(const std::string &text, const std::string &what);

// Sends writers requests at once, request(i) each on a thread of its own:
// exactly one may succeed, and every other must fail with loser_errno.
// Returns the winner's i, or -1 when none won.
int one_winner_of(int writers, const std::function<int(int)> &request, int loser_errno);

// Runs fn in a forked child as the user, with the groups a login gives it
// (the bus daemon takes a caller's groups from its socket, the service from
// the group database; a login makes them the same), and returns its exit
// status as sandbox::forked does.
int as_logged_in(const sandbox::user &who, const std::function<int()> &fn);

} // namespace service_test

class ServiceTest : public SandboxTest {
protected:
    void populate() override;
    // The service must end cleanly: exit status 0 (under a sanitizer or
    // valgrind, also no leak and no error).
    void TearDown() override;

    // Called before the service starts: a case may fill the store or the
    // run-time directory.
    virtual void prepare() {}
    // The service's options after --store, as the shipped unit has them.
    virtual std::vector<std::string> service_args() const { return {"--keep", "HWID"}; }
    // Whether populate() starts the service.
    virtual bool start_service() const { return true; }
    // The bus's configuration: the device's own (Debian's with the shipped
    // policy), or null for the tests' permissive one.
    virtual const char *bus_config() const;

    // Stops the service (expecting exit status 0) and starts it again.
    bool restart();

    std::optional<sandbox::system_bus> bus;
    service_test::daemon service;
};
