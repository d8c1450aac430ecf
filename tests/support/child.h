// Helper processes of a test (the bus daemon, the stand-in service): they
// end with the test, whatever becomes of it.
#pragma once

#include <sys/types.h>

namespace sandbox {

// Called first in a forked helper: it is killed when the test process ends,
// even by a crash or a signal.
void end_with_parent();

// Kills the helper and waits for it.
void end_child(pid_t pid);

} // namespace sandbox
