// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/param_service.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include "support/child.h"

// The test process and the service talk over a socket pair in frames: a
// 4-byte length, then that many bytes. The test sends a command, the
// service answers it; the service's first frame says whether it is ready.
namespace sandbox {
namespace {

// Moves all `size` bytes with `io` (a read or a send of the socket),
// retrying after signals and short transfers.
template <typename Io, typename Byte>
bool transfer_all(Io io, Byte *p, std::size_t size)
{
    // A size of 0 succeeds without calling io.
    while (size > 0) {
        ssize_t n = io(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 means that the peer closed its end; with bytes still due, that is a failure.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// send, not write: a peer that has gone must fail the call, not raise
// SIGPIPE in the test process.
bool write_all(int fd, const char *data, std::size_t size)
{
    return transfer_all([fd](const char *p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); },
                        data, size);
}

bool read_all(int fd, char *data, std::size_t size)
{
    return transfer_all([fd](char *p, std::size_t n) { return ::read(fd, p, n); }, data, size);
}

// Appends one field: its length in the machine's own byte order, then its bytes, so "ok" takes 6
// bytes. Both ends come from one fork, so they agree on the order.
void put(std::string &out, std::string_view text)
{
    auto size = static_cast<std::uint32_t>(text.size());
    out.append(reinterpret_cast<const char *>(&size), sizeof size);
    out.append(text);
}

// Cuts one field off the front of `in`. On false the length may already be gone from `in`, so the
// caller has to give up on the whole input.
bool take(std::string_view &in, std::string &text)
{
    std::uint32_t size;
    if (in.size() < sizeof size)
        return false;
    // Copied rather than read through a pointer, as a field may start at an unaligned address.
    std::memcpy(&size, in.data(), sizeof size);
    in.remove_prefix(sizeof size);
    if (in.size() < size)
        return false;
    text.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
}

bool write_frame(int fd, std::string_view payload)
{
    // A frame has the layout of a single field, so put builds it, and length and payload go out
    // from one buffer.
    std::string frame;
    put(frame, payload);
    return write_all(fd, frame.data(), frame.size());
}

bool read_frame(int fd, std::string &payload)
{
    std::uint32_t size;
    if (!read_all(fd, reinterpret_cast<char *>(&size), sizeof size))
        return false;
    payload.resize(size);
    return read_all(fd, payload.data(), size);
}

// Counts travel as decimal text in fields of their own. One call with one parameter makes 8
// fields: the number of calls, four strings, the number of parameters, a name and a value.
std::string encode(const std::vector<service_call> &calls)
{
    std::string out;
    put(out, std::to_string(calls.size()));
    for (const service_call &call : calls) {
        for (const std::string *field : {&call.sender, &call.interface, &call.member, &call.signature})
            put(out, *field);
        put(out, std::to_string(call.params.size()));
        for (const auto &[name, value] : call.params) {
            put(out, name);
            put(out, value);
        }
    }
    return out;
}

bool take_count(std::string_view &in, std::size_t &count)
{
    std::string text;
    if (!take(in, text))
        return false;
    count = std::strtoul(text.c_str(), nullptr, 10);
    return true;
}

// Must take the fields in the order in which encode puts them. On false, `calls` may be partly
// filled.
bool decode(std::string_view in, std::vector<service_call> &calls)
{
    std::size_t count;
    if (!take_count(in, count))
        return false;
    calls.resize(count);
    for (service_call &call : calls) {
        for (std::string *field : {&call.sender, &call.interface, &call.member, &call.signature})
            if (!take(in, *field))
                return false;
        std::size_t params;
        if (!take_count(in, params))
            return false;
        call.params.resize(params);
        for (auto &[name, value] : call.params)
            if (!take(in, name) || !take(in, value))
                return false;
    }
    // Bytes left over mean that the two sides disagree on the layout.
    return in.empty();
}

std::string encode(const service_answer &answer)
{
    // No error's name holds a NUL byte.
    return std::string(1, static_cast<char>(answer.what)) + answer.error_name + '\0' + answer.message;
}

service_answer decode_answer(std::string_view in)
{
    std::size_t end = in.find('\0');
    return {static_cast<service_answer::kind>(in.at(0)), std::string(in.substr(1, end - 1)),
            std::string(in.substr(end + 1))};
}

std::string handle(service_state &state, std::string_view command)
{
    // The list is not cleared, so a later request returns the earlier calls again.
    if (command == "calls")
        return encode(state.calls);
    // "answer-add " does not match here, because its seventh character is "-" and not a space.
    if (command.substr(0, 7) == "answer ") {
        state.answer = decode_answer(command.substr(7));
        return "ok";
    }
    if (command.substr(0, 11) == "answer-add ") {
        state.add_answer = decode_answer(command.substr(11));
        return "ok";
    }
    return "unknown command";
}

// Returns an empty string on success, otherwise the reason, which serve passes to the test
// process. The chain stops at the first step that fails, and r keeps its negative errno.
std::string connect(sd_bus **bus, const std::string &address, service_state &state)
{
    int r;
    if ((r = sd_bus_new(bus)) < 0 || (r = sd_bus_set_address(*bus, address.c_str())) < 0 ||
        (r = sd_bus_set_bus_client(*bus, 1)) < 0 || (r = sd_bus_start(*bus)) < 0)
        return std::string("connecting to ") + address + ": " + std::strerror(-r);
    return serve_on(*bus, state);
}

// Turns sd-bus's absolute deadline, in microseconds of the monotonic clock, into a wait for poll:
// -1 for no deadline, 0 for one already past.
int poll_timeout_ms(sd_bus *bus)
{
    std::uint64_t until;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    // Rounds up: 1500 us left give 2 ms. Rounding down would wake poll before the deadline, with
    // nothing to do yet.
    return until <= now_us ? 0 : static_cast<int>((until - now_us + 999) / 1000);
}

[[noreturn]] void serve(int control, const std::string &address, const service_answer &answer)
{
    // The child's sd-bus objects live as long as it does: it never
    // returns, it only exits.
    service_state state{answer, {}, answer_without_add(), {}};
    sd_bus *bus = nullptr;
    std::string failure = connect(&bus, address, state);
    // Sent on success and failure alike, because start() blocks until this first frame arrives.
    write_frame(control, failure.empty() ? "ready" : failure);
    if (!failure.empty())
        std::_Exit(1);

    // Once the bus is gone (the test stopped the daemon) the service still
    // tells what it had received.
    bool on_bus = true;
    for (;;) {
        if (on_bus) {
            int r;
            // Runs until nothing is left to process: messages that sd-bus has already read into
            // its queue do not make the descriptor readable, so poll could sleep on them.
            while ((r = sd_bus_process(bus, nullptr)) > 0) {
            }
            on_bus = r >= 0;
        }
        struct pollfd fds[2] = {{control, POLLIN, 0}, {-1, 0, 0}};
        if (on_bus)
            fds[1] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
        // After a signal the revents are still 0 from the initialisation, so the loop simply goes
        // round again.
        if (::poll(fds, on_bus ? 2 : 1, on_bus ? poll_timeout_ms(bus) : -1) < 0 && errno != EINTR)
            std::_Exit(1);
        // A hangup counts too: read_frame then fails, and the process exits.
        if (fds[0].revents != 0) {
            std::string command;
            // The test process has gone or closed its end.
            if (!read_frame(control, command))
                std::_Exit(0);
            // Exactly one reply for each command, as request() reads one frame for each it sends.
            write_frame(control, handle(state, command));
        }
    }
}

} // namespace

param_service::param_service(const system_bus &bus, const service_answer &answer)
{
    // gtest's fatal assertions return from the function without a value, which a constructor does
    // not allow, so the work is done in start().
    start(bus, answer);
}

void param_service::start(const system_bus &bus, const service_answer &answer)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0) << std::strerror(errno);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        end_with_parent();
        ::close(fds[0]);
        // The parent's end is closed before this: a copy held here would keep the socket open, and
        // the service would not notice when the test process goes.
        serve(fds[1], bus.address(), answer);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        FAIL() << "fork: " << std::strerror(errno);
    }
    // Both members are set before the handshake, so that stop() can clean up when it fails.
    pid_ = pid;
    control_ = fds[0];
    std::string status;
    // A child that dies before its first frame closes the last copy of its end, so the read fails
    // instead of hanging, and status stays empty.
    if (!read_frame(control_, status) || status != "ready") {
        stop();
        FAIL() << "the stand-in service did not start: " << status;
    }
}

param_service::~param_service()
{
    stop();
}

void param_service::stop()
{
    if (pid_ > 0)
        end_child(pid_);
    // Resetting both members makes a second call do nothing, as when the destructor follows a
    // failed start.
    pid_ = -1;
    if (control_ >= 0)
        ::close(control_);
    control_ = -1;
}

std::string param_service::request(const std::string &command)
{
    std::string reply;
    // Without a connection the reply stays empty, so the callers' comparison with "ok" fails as
    // well.
    if (control_ < 0 || !write_frame(control_, command) || !read_frame(control_, reply))
        ADD_FAILURE() << "the stand-in service is not running";
    return reply;
}

void param_service::answer_with(const service_answer &answer)
{
    // Waiting for "ok" means that the service has stored the new answer before the test goes on.
    EXPECT_EQ(request("answer " + encode(answer)), "ok");
}

void param_service::answer_add_with(const service_answer &answer)
{
    EXPECT_EQ(request("answer-add " + encode(answer)), "ok");
}

std::vector<service_call> param_service::calls()
{
    std::vector<service_call> calls;
    // decode copies each field out of the reply, which is a temporary and does not outlive this
    // statement.
    EXPECT_TRUE(decode(request("calls"), calls)) << "unreadable list of calls";
    return calls;
}

} // namespace sandbox
