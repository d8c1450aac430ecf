// SPDX-License-Identifier: LGPL-2.1-or-later
// The journal's stream, as the service sees it under systemd. Inline, for
// the test programs and the test builds of the service alike.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace sandbox {

// Sets JOURNAL_STREAM to the device and inode of fd, as systemd names the
// journal's stream it connects to a service: the service then writes its
// lines there with their priority prefixes. False when fd cannot be read.
inline bool name_journal_stream(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    char stream[64];
    std::snprintf(stream, sizeof stream, "%llu:%llu", static_cast<unsigned long long>(st.st_dev),
        static_cast<unsigned long long>(st.st_ino));
    return ::setenv("JOURNAL_STREAM", stream, 1) == 0;
}

} // namespace sandbox
