// SPDX-License-Identifier: LGPL-2.1-or-later
#include "write/sd_bus_loader.h"

#include <dlfcn.h>
#include <pthread.h>

namespace kestroval {
namespace {

constexpr char library_soname[] = "libsystemd.so.0";

// Written once, by the thread that runs load(); pthread_once makes the
// writes visible to every thread that returns from it.
constinit sd_bus_functions functions{};
constinit bool loaded = false;
constinit pthread_once_t load_once = PTHREAD_ONCE_INIT;

template <typename Function>
bool resolve(void *library, const char *symbol, Function &slot) noexcept
{
    void *address = ::dlsym(library, symbol);
    if (address == nullptr)
        return false;
    slot = reinterpret_cast<Function>(address);
    return true;
}

bool resolve_all(void *library, sd_bus_functions &table) noexcept
{
#define KESTROVAL_SD_BUS_RESOLVE(name) resolve(library, "sd_bus_" #name, table.name) &&
    return KESTROVAL_SD_BUS_FUNCTIONS(KESTROVAL_SD_BUS_RESOLVE) true;
#undef KESTROVAL_SD_BUS_RESOLVE
}

// A failure is reported as ECOMM alone: the dynamic loader's message of it
// is taken, so that the program's own dlerror() does not find it.
void forget_failure() noexcept
{
    ::dlerror();
}

// Every symbol is resolved before any is used. Once they all are, the
// library stays loaded for the life of the process: objects and pointers
// of it may be anywhere. A library that lacks one is closed again, unused.
void load() noexcept
{
    // RTLD_LOCAL: its symbols serve this library, not the program's lookups.
    void *library = ::dlopen(library_soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        forget_failure();
        return;
    }
    sd_bus_functions table{};
    if (!resolve_all(library, table)) {
        ::dlclose(library);
        forget_failure();
        return;
    }
    functions = table;
    loaded = true;
}

} // namespace

const sd_bus_functions *sd_bus_load() noexcept
{
    ::pthread_once(&load_once, load);
    return loaded ? &functions : nullptr;
}

const sd_bus_functions &sd_bus_loaded() noexcept
{
    return functions;
}

} // namespace kestroval
