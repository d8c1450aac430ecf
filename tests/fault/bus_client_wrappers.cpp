// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's load of the bus library and its sd-bus calls, wrapped in
// its test build. The library reaches sd-bus through dlopen and dlsym,
// which are wrapped here too: the functions that can fail are handed out
// as the wrappers below. sd-bus reports failures as negative error numbers;
// any of them must give ECOMM, whichever it is.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <dlfcn.h>

#include <systemd/sd-bus.h>

#include "fault/engine.h"

using fault::point;
using fault::reach;

namespace {

int failure(point p)
{
    return -fault::error_of(p);
}

} // namespace

extern "C" {

int __real_sd_bus_open_system(sd_bus **bus);
int __real_sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **message, const char *destination,
                                          const char *path, const char *interface, const char *member);
int __real_sd_bus_message_open_container(sd_bus_message *message, char type, const char *contents);
int __real_sd_bus_message_close_container(sd_bus_message *message);
int __real_sd_bus_call(sd_bus *bus, sd_bus_message *message, uint64_t usec, sd_bus_error *error,
                       sd_bus_message **reply);
void *__real_dlopen(const char *file, int flags);
void *__real_dlsym(void *library, const char *symbol);

int __wrap_sd_bus_open_system(sd_bus **bus)
{
    return reach(point::bus_open) ? failure(point::bus_open) : __real_sd_bus_open_system(bus);
}

int __wrap_sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **message, const char *destination,
                                          const char *path, const char *interface, const char *member)
{
    if (reach(point::bus_new_call))
        return failure(point::bus_new_call);
    return __real_sd_bus_message_new_method_call(bus, message, destination, path, interface, member);
}

int __wrap_sd_bus_message_open_container(sd_bus_message *message, char type, const char *contents)
{
    if (reach(point::bus_open_container))
        return failure(point::bus_open_container);
    return __real_sd_bus_message_open_container(message, type, contents);
}

int __wrap_sd_bus_message_append(sd_bus_message *message, const char *types, ...)
{
    if (reach(point::bus_append))
        return failure(point::bus_append);
    va_list args;
    va_start(args, types);
    int result = sd_bus_message_appendv(message, types, args);
    va_end(args);
    return result;
}

int __wrap_sd_bus_message_close_container(sd_bus_message *message)
{
    if (reach(point::bus_close_container))
        return failure(point::bus_close_container);
    return __real_sd_bus_message_close_container(message);
}

int __wrap_sd_bus_call(sd_bus *bus, sd_bus_message *message, uint64_t usec, sd_bus_error *error,
                       sd_bus_message **reply)
{
    if (reach(point::bus_call))
        return failure(point::bus_call);
    return __real_sd_bus_call(bus, message, usec, error, reply);
}

void *__wrap_dlopen(const char *file, int flags)
{
    return reach(point::bus_load) ? nullptr : __real_dlopen(file, flags);
}

void *__wrap_dlsym(void *library, const char *symbol)
{
    if (reach(point::bus_resolve))
        return nullptr;
    struct wrapper {
        const char *symbol;
        void *function;
    };
    const wrapper wrappers[] = {
        {"sd_bus_open_system", reinterpret_cast<void *>(__wrap_sd_bus_open_system)},
        {"sd_bus_message_new_method_call", reinterpret_cast<void *>(__wrap_sd_bus_message_new_method_call)},
        {"sd_bus_message_open_container", reinterpret_cast<void *>(__wrap_sd_bus_message_open_container)},
        {"sd_bus_message_append", reinterpret_cast<void *>(__wrap_sd_bus_message_append)},
        {"sd_bus_message_close_container", reinterpret_cast<void *>(__wrap_sd_bus_message_close_container)},
        {"sd_bus_call", reinterpret_cast<void *>(__wrap_sd_bus_call)},
    };
    // Still resolved for real, so that a missing symbol fails as it would.
    void *real = __real_dlsym(library, symbol);
    if (real != nullptr)
        for (const wrapper &w : wrappers)
            if (std::strcmp(w.symbol, symbol) == 0)
                return w.function;
    return real;
}

} // extern "C"
