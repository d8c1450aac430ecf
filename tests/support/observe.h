// SPDX-License-Identifier: LGPL-2.1-or-later
// What a case observes of the library from outside: files it opens, the
// heap it holds, the table it hands out.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>

#include "kestroval.h"
#include "support/interpose.h"
#include "support/required.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROVAL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROVAL_TEST_SANITIZED 1
#endif
#endif

namespace sandbox {

// Counts the reads (read-only opens) of parameter files while it lives; the
// sandbox's own writes do not count. Its hook allocates nothing, so it may
// watch heap figures.
class open_counter {
public:
    // Counts every parameter file, and `name` on its own when given.
    explicit open_counter(const char *name = nullptr) : name_(name)
    {
        interpose::on_open([this](const char *path, int flags) {
            if ((flags & O_ACCMODE) != O_RDONLY || std::strncmp(path, "/run/libkestroval/", 18) != 0)
                return;
            total_++;
            if (name_ != nullptr && std::strcmp(path + 18, name_) == 0)
                named_++;
        });
    }
    ~open_counter() { interpose::on_open(nullptr); }
    open_counter(const open_counter &) = delete;
    open_counter &operator=(const open_counter &) = delete;

    int total() const { return total_; }
    int named() const { return named_; }

private:
    const char *name_;
    int total_ = 0;
    int named_ = 0;
};

// Bytes in use on the heap. Exact only when glibc's per-thread cache is off
// (heap_figures_exact), since it counts cached free chunks as in use.
inline std::size_t heap_in_use()
{
    struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Why heap figures cannot be trusted in this run, or null when they can.
inline const char *heap_figures_unavailable()
{
#ifdef KESTROVAL_TEST_SANITIZED
    return "a sanitizer's allocator keeps no figures of glibc's (it checks for leaks itself)";
#else
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
        return "valgrind's allocator keeps no figures of glibc's (it checks for leaks itself)";
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables == nullptr || std::strstr(tunables, "glibc.malloc.tcache_count=0") == nullptr)
        return "heap figures need GLIBC_TUNABLES=glibc.malloc.tcache_count=0";
    return nullptr;
#endif
}

// Whether a case can check the heap: where it cannot and the run requires
// heap figures, the case fails too, though not fatally (its other checks
// still count).
inline bool heap_checkable()
{
    const char *why = heap_figures_unavailable();
    if (why != nullptr && required("heap"))
        ADD_FAILURE() << missing("heap", why);
    return why == nullptr;
}

// The records of a table, in order, as name and value.
inline std::vector<std::pair<std::string, std::string>> table_records(const kestroval_param *table)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (; table != nullptr && table->name != nullptr; table++)
        out.emplace_back(table->name, table->value);
    return out;
}

} // namespace sandbox

#define REQUIRE_EXACT_HEAP_FIGURES()                                                   \
    do {                                                                               \
        if (const char *why = ::sandbox::heap_figures_unavailable())                   \
            SKIP_OR_FAIL_WITHOUT("heap", why);                                         \
    } while (0)
