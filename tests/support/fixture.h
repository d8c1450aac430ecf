// The base of every case that touches the run-time directory.
#pragma once

#include <gtest/gtest.h>

#include "support/isolate.h"
#include "support/sandbox.h"

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sandbox::unavailable_reason().empty())
            GTEST_SKIP() << "no sandbox: " << sandbox::unavailable_reason();
        sandbox::reset_param_dir();
    }
};
