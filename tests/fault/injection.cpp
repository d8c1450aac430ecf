// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fault/injection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/isolate.h"
#include "support/observe.h"

namespace injection {
namespace {

using fault::point;

// The C library's own caches of first use are not the library's bytes; nor
// is what the dynamic loader keeps once libsystemd has been opened by name
// (this program links it, so it stays).
void warm_up()
{
    struct passwd entry;
    struct passwd *found = nullptr;
    // Room for the long entries of some scenarios too.
    std::vector<char> buffer(1 << 16);
    ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    ::closedir(::opendir(sandbox::param_dir));
    if (void *library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL))
        ::dlclose(library);
}

constexpr int no_more_points = 99;
constexpr int injected_base = 100; // + the point that failed

// One run with the nth point failing, in a child; its exit status.
int run_with_failure(const scenario &s, const sandbox::user *who, long n, bool exact_heap)
{
    return sandbox::forked(who, [&] {
        warm_up();
        std::vector<int> fds = sandbox::open_fds();
        std::size_t heap = sandbox::heap_in_use();
        if (s.prepare)
            s.prepare();
        // The test's own strings live in this scope only, so that the heap
        // can be compared once they are gone.
        char what[96] = "no point failed";
        int result = no_more_points;
        // The outcome of a failure that lasts for the process, which every
        // later call gives again; empty when none.
        char lasting[64] = "";
        {
            fault::arm(n);
            std::string got = s.run();
            long reached = fault::reached();
            point which;
            bool failed = fault::injected(&which);
            fault::arm(0);
            if (failed) {
                std::snprintf(what, sizeof what, "point #%ld (%s) failed", n, fault::name(which));
                result = injected_base + static_cast<int>(which);
                auto allowed = s.allowed.find(which);
                if (allowed == s.allowed.end() || allowed->second.count(got) == 0) {
                    EXPECT_EQ(got, s.expected) << what;
                }
            } else {
                EXPECT_LT(reached, n);
                EXPECT_EQ(got, s.expected) << what;
            }
            if (s.verify)
                s.verify(got);
            // Still usable once the fault is gone: the same call succeeds,
            // or gives again what the cache kept from the faulted call. A
            // failure that lasts for the process gives the same outcome.
            if (failed && fault::lasts(which))
                std::snprintf(lasting, sizeof lasting, "%s", got.c_str());
            const std::string later = lasting[0] != '\0' ? lasting : s.expected;
            std::string again = s.run();
            if (again != got) {
                EXPECT_EQ(again, later) << "once the fault is gone; " << what;
            }
        }
        kestroval_free();
        EXPECT_EQ(s.run(), lasting[0] != '\0' ? std::string(lasting) : s.expected) << "after kestroval_free; " << what;
        kestroval_free();
        EXPECT_EQ(sandbox::open_fds(), fds) << what;
        if (exact_heap) {
            EXPECT_EQ(sandbox::heap_in_use(), heap) << what;
        }
        return result;
    });
}

} // namespace

std::string error(int number)
{
    const char *name = ::strerrorname_np(number);
    return std::string("errno ") + (name != nullptr ? name : std::to_string(number).c_str());
}

std::string outcome(const char *value)
{
    return value != nullptr ? std::string("\"") + value + "\"" : error(errno);
}

std::string owned_outcome(char *value)
{
    std::string text = outcome(value);
    std::free(value);
    return text;
}

std::string result_outcome(int result)
{
    int stored = errno;
    EXPECT_EQ(stored, result) << "the result must also be left in errno";
    return result == 0 ? "0" : error(result);
}

allowed_outcomes with(allowed_outcomes base, const allowed_outcomes &more)
{
    for (auto &[p, outcomes] : more)
        base[p].insert(outcomes.begin(), outcomes.end());
    return base;
}

std::string case_name(const scenario &s)
{
    std::string name = s.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

void expect_every_failure_allowed(const scenario &s, const sandbox::user *who)
{
    bool exact_heap = sandbox::heap_checkable();
    std::map<std::string, int> failed_points;
    long n = 1;
    for (;; n++) {
        int status = run_with_failure(s, who, n, exact_heap);
        if (status == no_more_points)
            break;
        if (status < injected_base) {
            ADD_FAILURE() << "run #" << n << " failed";
            break;
        }
        failed_points[fault::name(static_cast<point>(status - injected_base))]++;
    }
    std::string summary;
    for (auto &[name, times] : failed_points)
        summary += " " + name + "=" + std::to_string(times);
    std::printf("%s: %ld points reached and failed in turn:%s\n", s.name, n - 1, summary.c_str());
    EXPECT_GT(n, 1) << "the scenario reached no point at all";
}

} // namespace injection
