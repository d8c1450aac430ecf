// SPDX-License-Identifier: LGPL-2.1-or-later
// The base of every case that touches the run-time directory.
#pragma once

#include <gtest/gtest.h>

#include "support/isolate.h"
#include "support/required.h"
#include "support/sandbox.h"

// Each case starts from an empty parameter directory, which populate() may
// fill; without the sandbox the case ends before anything is touched
// (skipped, or failed where the run requires the sandbox).
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() final
    {
        if (!sandbox::unavailable_reason().empty())
            SKIP_OR_FAIL_WITHOUT("sandbox", "no sandbox: " + sandbox::unavailable_reason());
        sandbox::reset_param_dir();
        populate();
    }

    virtual void populate() {}
};
