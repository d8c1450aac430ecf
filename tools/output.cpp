// SPDX-License-Identifier: LGPL-2.1-or-later
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.h"
#include "tool.h"

namespace tool {
namespace {

// The first failed write's error number: a later one may have replaced
// errno by the time the output is finished.
int write_error = 0;

void note(bool ok)
{
    if (!ok && write_error == 0)
        write_error = errno != 0 ? errno : EIO;
}

} // namespace

void put(const char *bytes, std::size_t size)
{
    note(std::fwrite(bytes, 1, size, stdout) == size);
}

void put(const char *text)
{
    note(std::fputs(text, stdout) >= 0);
}

void put(char byte)
{
    note(std::putchar(static_cast<unsigned char>(byte)) != EOF);
}

int finish(int status)
{
    // The stream keeps the error of any earlier write, those of printf too.
    note(std::fflush(stdout) == 0 && std::ferror(stdout) == 0);
    if (write_error == 0)
        return status;
    report("standard output", "%s", std::strerror(write_error));
    return exit_failed;
}

} // namespace tool
