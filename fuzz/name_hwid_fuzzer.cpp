// SPDX-License-Identifier: LGPL-2.1-or-later
// The name rule and the hardware identifier's decoding, fed any bytes: no
// crash and no undefined behaviour, the rule decides as stated, the decoding
// never touches errno and every number it gives decodes again from its own
// MAJOR.MINOR form.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/hwid.h"
#include "shared/param_name.h"

namespace {

bool rule(const char *name)
{
    std::size_t len = std::strlen(name);
    return len >= 1 && len <= 62 && name[0] != '.' && std::memchr(name, '/', len) == nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // As a C text: up to the first zero byte, like every caller's text.
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *name = text.c_str();
    if (kestroval::param_name_is_valid(name) != rule(name))
        std::abort();

    errno = 4242;
    std::uint32_t number = kestroval::hwid_decode(name);
    if (errno != 4242 || number > 0xffffff)
        std::abort();
    if (number != 0) {
        char again[16];
        std::snprintf(again, sizeof again, "%x.%x", number >> 8, number & 0xff);
        if (kestroval::hwid_decode(again) != number)
            std::abort();
    }
    return 0;
}
