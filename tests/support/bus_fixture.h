// SPDX-License-Identifier: LGPL-2.1-or-later
// The base of every case that needs the parameter service: a private
// system bus and the stand-in service on it, both running from the start to
// the end of the case, answering every call with success until told
// otherwise. A derived fixture that fills the directory calls populate()
// of this one first.
#pragma once

#include <optional>

#include "support/fixture.h"
#include "support/param_service.h"
#include "support/system_bus.h"

class BusTest : public SandboxTest {
protected:
    void populate() override
    {
        bus.emplace();
        ASSERT_TRUE(bus->started());
        service.emplace(*bus);
        ASSERT_TRUE(service->started());
    }

    // Declared in this order so that the service stops before its bus.
    std::optional<sandbox::system_bus> bus;
    std::optional<sandbox::param_service> service;
};
