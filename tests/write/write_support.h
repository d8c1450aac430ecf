// SPDX-License-Identifier: LGPL-2.1-or-later
// What the write cases share: requests as the library takes them, and the
// library's calls as the stand-in service saw them.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/param_service.h"
#include "support/printing.h"

namespace write_test {

// A request: the records given, then the record that ends it.
inline std::vector<kestroval_param> request(std::initializer_list<kestroval_param> records)
{
    std::vector<kestroval_param> params(records);
    params.push_back({nullptr, nullptr});
    return params;
}

// A call without the connection it came on, which differs every time.
struct seen_call {
    std::string member;
    std::string signature;
    sandbox::records params;
    bool operator==(const seen_call &) const = default;
};

inline void PrintTo(const seen_call &call, std::ostream *os)
{
    *os << call.member << "(" << call.signature << ")";
    for (const auto &[name, value] : call.params) {
        *os << " ";
        sandbox::print_bytes(name, os);
        *os << "=";
        sandbox::print_bytes(value, os);
    }
}

inline seen_call set_call(sandbox::records params)
{
    return {"SetParameters", "a{ss}", std::move(params)};
}

inline seen_call add_call(sandbox::records params)
{
    return {"AddParameters", "a{ss}", std::move(params)};
}

// What kestroval_add sends to a service without AddParameters (the
// stand-in's way unless a case says otherwise): AddParameters, answered
// UnknownMethod, then SetParameters.
inline std::vector<seen_call> add_calls_without_add(const sandbox::records &params)
{
    return {add_call(params), set_call(params)};
}

inline seen_call clear_call()
{
    return {"ClearDevice", "", {}};
}

// Every call the service has received, in order; all must have been made
// on the service's interface.
inline std::vector<seen_call> seen_calls(sandbox::param_service &service)
{
    std::vector<seen_call> seen;
    for (const sandbox::service_call &call : service.calls()) {
        EXPECT_EQ(call.interface, kestroval::bus::interface_name) << call.member;
        seen.push_back({call.member, call.signature, call.params});
    }
    return seen;
}

} // namespace write_test
