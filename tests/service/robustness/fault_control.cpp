// SPDX-License-Identifier: LGPL-2.1-or-later
// The controlling side of the daemon's test build: an object of the
// program itself, outside the wrapped objects, so its own calls (and those
// of the disk model) are never counted as the daemon's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <dirent.h>
#include <malloc.h>

#include "disk_model.h"
#include "fault/engine.h"
#include "fault_plan.h"
#include "request_hook.h"

namespace {

using store_test::disk_image;

struct plan {
    long request = 0;
    std::string action;
    long nth = 0;
    std::string report;
    std::string store;
};

plan the_plan;
// What the request had reached when its success was sent: the calls after
// it (at exit, say) are not the request's.
struct ending {
    bool replied = false;
    long reached = 0;
    bool injected = false;
    fault::point point = fault::point::malloc;
} ended;
std::unique_ptr<store_test::disk_model> model;
// A torn file of more bytes than this is cut at a quarter as many places.
constexpr std::size_t torn_places_booted = 16;

// KESTROVALD_FAULT_TRACE set: each point of each request on standard error,
// to see what a run reaches.
class tracer : public fault::observer {
public:
    void before(fault::point p) override
    {
        std::fprintf(stderr, "point %ld: %s\n", fault::reached() + 1, fault::name(p));
    }
    void synced(int) override {}
    void names_changed(int) override {}
} trace;

int open_descriptors()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (struct dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            n++;
    ::closedir(dir);
    return n - 1; // the listing's own
}

void report_request(long finished)
{
    // Measured first: nothing of this report is on the heap yet.
    std::size_t heap = mallinfo2().uordblks;
    int fds = open_descriptors();
    fault::point p = ended.point;
    bool was_injected = ended.replied ? ended.injected : fault::injected(&p);
    // One word: the report is read word by word.
    std::string injected = was_injected ? fault::name(p) : "-";
    for (char &c : injected)
        if (c == ' ')
            c = '_';
    long reached = ended.replied ? ended.reached : fault::reached();
    FILE *f = std::fopen(the_plan.report.c_str(), "ae");
    if (f == nullptr)
        return;
    std::fprintf(f, "after %ld heap %zu fds %d reached %ld injected %s live %ld\n", finished, heap, fds,
                 reached, injected.c_str(), fault::live_allocations());
    std::fclose(f);
}

void write_images(FILE *f, const char *section, const std::set<disk_image> &images)
{
    for (const disk_image &image : images) {
        std::fprintf(f, "%s %zu\n", section, image.size());
        for (const auto &[name, bytes] : image) {
            std::fprintf(f, "%s %zu\n", name.c_str(), bytes.size());
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        }
    }
}

void dump_model()
{
    std::set<disk_image> cut;
    for (const auto &images : model->cuts())
        cut.insert(images.begin(), images.end());
    std::string path = the_plan.report + ".images";
    FILE *f = std::fopen(path.c_str(), "we");
    if (f == nullptr)
        return;
    std::fprintf(f, "points %zu\n", model->cuts().size());
    write_images(f, "cut", cut);
    write_images(f, "done", model->possible_images());
    std::fclose(f);
}

void on_reply(long)
{
    if (model)
        return; // the cuts go on: a cut after the reply is one too
    ended.replied = true;
    ended.reached = fault::reached();
    ended.injected = fault::injected(&ended.point);
    fault::arm(0);
}

// Whether the report of the start (request 0) is written: when the first
// request begins, or at exit when there is none.
bool start_reported = false;

void on_request(long request)
{
    if (request >= 1 && !the_plan.report.empty())
        report_request(request - 1);
    start_reported = true;
    ended = {};
    if (model && request == the_plan.request + 1) {
        fault::observe(nullptr);
        dump_model();
        model.reset();
    }
    if (request != the_plan.request) {
        if (!model && std::getenv("KESTROVALD_FAULT_TRACE") != nullptr)
            std::fprintf(stderr, "request %ld\n", request);
        fault::arm(0);
        return;
    }
    if (the_plan.action == "cut") {
        // The daemon boots on each disk, which is slow (and slower still
        // under valgrind): a torn file is cut at a few places spread over
        // it and at its pages' edges. The store's own power-loss case tears
        // at every byte.
        model = std::make_unique<store_test::disk_model>(the_plan.store, torn_places_booted);
        fault::observe(model.get());
        fault::arm(0);
    } else {
        fault::arm(the_plan.nth, the_plan.action == "crash" ? fault::action::crash
                                                                 : fault::action::fail);
    }
}

// Before main: the plan is read once, as the process starts.
struct plan_reader {
    plan_reader();
} reader;

plan_reader::plan_reader()
{
    if (const char *report = std::getenv(daemon_faults::report_variable))
        the_plan.report = report;
    if (const char *store = std::getenv(daemon_faults::store_variable))
        the_plan.store = store;
    const char *text = std::getenv(daemon_faults::plan_variable);
    char action[16] = "";
    if (text != nullptr && std::sscanf(text, "%ld %15s %ld", &the_plan.request, action, &the_plan.nth) == 3)
        the_plan.action = action;
    daemon_faults::on_request(on_request);
    daemon_faults::on_reply(on_reply);
    // Request 0 is the start: its calls count from here on.
    if (the_plan.request == 0 && (the_plan.action == "fail" || the_plan.action == "crash"))
        fault::arm(the_plan.nth, the_plan.action == "crash" ? fault::action::crash : fault::action::fail);
    if (!the_plan.report.empty())
        std::atexit([] {
            if (!start_reported)
                report_request(0);
        });
    if (std::getenv("KESTROVALD_FAULT_TRACE") != nullptr && the_plan.action != "cut")
        fault::observe(&trace);
}

} // namespace
