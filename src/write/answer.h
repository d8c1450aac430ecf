// SPDX-License-Identifier: LGPL-2.1-or-later
// What came of a request to the parameter service, as the library's own
// writers reduce it to an error number and the tool tells it in words.
#pragma once

#include <cstddef>

namespace kestroval {

// How far a request got.
enum class request_stage : char {
    not_loaded, // the bus library (libsystemd.so.0) cannot be loaded
    not_built,  // no connection to the bus, or no call could be built
    sent,       // the call was made: its answer is below
};

struct service_answer {
    // 0, or the error number the writing function returns.
    int error = 0;
    // The record (from 0) that the library's own checks refused before
    // anything was sent, or -1.
    long record = -1;
    request_stage stage = request_stage::not_built;
    // The error name and message of a failed call, cut to fit; empty when
    // it had none.
    char name[128] = "";
    char message[512] = "";
};

} // namespace kestroval
