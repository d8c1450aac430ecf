// SPDX-License-Identifier: LGPL-2.1-or-later
// The service under load: 16 clients at once, each through kestroval_set
// from a thread of its own, 1,000 requests each, on a name of its own and on
// one shared name, against the real daemon on a system bus configured as a
// device's, in the tests' sandbox (so it needs root). Prints requests per
// second and the median and 99th percentile of a call's latency, after
// checking that every call was answered with success, that the state holds
// each client's last values and that the service served each request once.
//
//   build/host/bench/kestrovald_load_bench [CLIENTS [REQUESTS_EACH]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "load_clients.h"
#include "service/daemon.h"
#include "service/service_fixture.h"
#include "service_sandbox.h"
#include "support/sandbox.h"

int main(int argc, char **argv)
{
    int clients = argc > 1 ? std::atoi(argv[1]) : 16;
    int requests_each = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (clients <= 0 || requests_each <= 0) {
        std::fprintf(stderr, "usage: kestrovald_load_bench [CLIENTS [REQUESTS_EACH]]\n");
        return 2;
    }
    if (!bench::enter_service_sandbox("kestrovald_load_bench"))
        return 1;
    bench::device_service device;
    if (!device.start())
        return 1;

    robustness::load_run run = robustness::run_clients(clients, requests_each);
    std::string log = robustness::log_of_run();
    std::string wrong = robustness::check_run(run, requests_each, service_test::published_values(), log);
    int stopped = device.service.stop();
    if (!wrong.empty() || stopped != 0) {
        std::fprintf(stderr, "kestrovald_load_bench: the run went wrong (service exit %d):\n%s", stopped,
                     wrong.c_str());
        return 1;
    }
    double total = static_cast<double>(clients) * requests_each;
    std::printf("%d clients x %d requests: %.0f requests/s; latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                clients, requests_each, total / run.seconds, 1e3 * robustness::percentile(run, 0.5),
                1e3 * robustness::percentile(run, 0.99), 1e3 * robustness::percentile(run, 1.0));
    return 0;
}
