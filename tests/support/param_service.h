// A stand-in for the parameter service: it owns the service's bus name on a
// system_bus, records every call that reaches its object, in order, and
// answers as the test tells it.
//
//   sandbox::system_bus bus;
//   sandbox::param_service service(bus);
//   service.answer_with(sandbox::service_answer::error("com.example.Error"));
//   ... calls of the library ...
//   EXPECT_EQ(service.calls().size(), 1u);
//
// The service runs in a forked child of the process that starts it; it may
// be told and asked from that process and from its forked children.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/system_bus.h"

namespace sandbox {

inline constexpr char service_name[] = "com.vurn.KestrovalParameters1";
inline constexpr char service_path[] = "/com/vurn/KestrovalParameters1";
inline constexpr char service_interface[] = "com.vurn.KestrovalParameters1";

using records = std::vector<std::pair<std::string, std::string>>;

// One method call as it reached the service.
struct service_call {
    std::string sender;    // the unique name of the connection it came on
    std::string interface;
    std::string member;
    std::string signature;
    records params;        // the dictionary of a call with signature a{ss}, in order
};
void PrintTo(const service_call &call, std::ostream *os);

// How the service answers a call.
struct service_answer {
    enum class kind : char { success = 's', error = 'e', none = 'n', unexpected_reply = 'u' };

    kind what = kind::success;
    std::string error_name;

    // An empty method return.
    static service_answer success() { return {}; }
    // An error of this name.
    static service_answer error(std::string name) { return {kind::error, std::move(name)}; }
    // No answer at all: the caller waits for its time-out.
    static service_answer none() { return {kind::none, {}}; }
    // A method return carrying an argument no caller expects.
    static service_answer unexpected_reply() { return {kind::unexpected_reply, {}}; }
};

class param_service {
public:
    // Starts the service and returns once it owns its name. On failure the
    // current test fails and started() is false.
    explicit param_service(const system_bus &bus, const service_answer &answer = {});
    // Stops the service, whatever the test's outcome.
    ~param_service();
    param_service(const param_service &) = delete;
    param_service &operator=(const param_service &) = delete;

    bool started() const { return pid_ > 0; }

    // How every call from now on is answered.
    void answer_with(const service_answer &answer);

    // Every call received so far, in order of arrival.
    std::vector<service_call> calls();

    // Ends the service: its name has no owner any more. Safe to call twice.
    void stop();

private:
    void start(const system_bus &bus, const service_answer &answer);
    std::string request(const std::string &command);

    pid_t pid_ = -1;
    int control_ = -1;
};

} // namespace sandbox
