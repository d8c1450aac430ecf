// SPDX-License-Identifier: LGPL-2.1-or-later
#include "load_clients.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "kestroval.h"
#include "service/daemon.h"

namespace robustness {

// Puts load on the running service from several threads and judges the outcome. Each client thread
// sends its requests one after another, writing its count both to a name of its own and to one
// name shared by all. Once the threads have ended, the log is fetched and check_run holds the
// results, the final state and that log against what the clients sent; percentile sums up the
// latencies.
std::string own_name(int client)
{
    return "LOAD-" + std::to_string(client);
}

load_run run_clients(int clients, int requests_each)
{
    load_run run;
    // Sized before any thread starts: the threads keep references to these elements, which growing
    // the vector would break. Each writes only to its own log, so no lock is needed.
    run.clients.resize(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < clients; c++) {
        threads.emplace_back([c, requests_each, &log = run.clients[static_cast<std::size_t>(c)]] {
            std::string name = own_name(c);
            for (int i = 0; i < requests_each; i++) {
                std::string own = std::to_string(i);
                // Tells who wrote it and when: the fifth request of client 2 sends "2:4".
                std::string shared = std::to_string(c) + ":" + own;
                kestroval_param params[] = {
                    {name.c_str(), own.c_str()}, {shared_name, shared.c_str()}, {nullptr, nullptr}};
                auto sent = std::chrono::steady_clock::now();
                log.results.push_back(kestroval_set(params));
                log.latencies_s.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
            }
        });
    }
    // The logs may be read only after every join; the time runs from before the first thread
    // starts to the end of the last.
    for (std::thread &t : threads)
        t.join();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

std::string log_of_run()
{
    // One more request, sent after the clients' own, marks the end of the run in the log. If it
    // fails there is no such line to look for, and the log is taken as it stands.
    const kestroval_param end[] = {{end_name, "end"}, {nullptr, nullptr}};
    if (kestroval_set(end) != 0)
        return service_test::service_log();
    return service_test::service_log_with(std::string("SetParameters \"") + end_name + "\": done");
}

// Gathers every mismatch as a line of text rather than stopping at the first; an empty string
// means the run was as expected.
std::string check_run(const load_run &run, int requests_each, const std::map<std::string, std::string> &state,
                      const std::string &service_log)
{
    std::ostringstream wrong;
    int clients = static_cast<int>(run.clients.size());
    for (int c = 0; c < clients; c++) {
        const client_log &log = run.clients[static_cast<std::size_t>(c)];
        if (static_cast<int>(log.results.size()) != requests_each)
            wrong << "client " << c << " made " << log.results.size() << " calls\n";
        for (std::size_t i = 0; i < log.results.size(); i++)
            if (log.results[i] != 0)
                wrong << "client " << c << " call " << i << ": result " << log.results[i] << "\n";
        auto own = state.find(own_name(c));
        // Requests count from 0, so after 50 of them the last value is "49".
        std::string last = std::to_string(requests_each - 1);
        if (own == state.end() || own->second != last)
            wrong << own_name(c) << " is not the client's last value " << last << "\n";
    }
    // The shared name holds the last request of some client, whose own
    // name is at that count.
    auto shared = state.find(shared_name);
    if (shared == state.end()) {
        wrong << shared_name << " is missing\n";
    } else {
        std::istringstream in(shared->second);
        int c = -1, i = -1;
        char colon = 0;
        in >> c >> colon >> i;
        // With 4 clients of 50 requests each, "2:49" passes, while "4:49" names no client and
        // "2:48" is not a last request.
        if (c < 0 || c >= clients || colon != ':' || i != requests_each - 1)
            wrong << shared_name << " holds \"" << shared->second << "\", not one client's last value\n";
    }
    // One line of the service's log per request: none lost, none twice.
    std::vector<int> served(static_cast<std::size_t>(clients));
    std::istringstream lines(service_log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("SetParameters") == std::string::npos || line.find(": done") == std::string::npos)
            continue;
        for (int c = 0; c < clients; c++)
            if (line.find("\"" + own_name(c) + "\"") != std::string::npos)
                served[static_cast<std::size_t>(c)]++;
    }
    for (int c = 0; c < clients; c++)
        if (served[static_cast<std::size_t>(c)] != requests_each)
            wrong << "the service logged " << served[static_cast<std::size_t>(c)] << " requests of client " << c
                  << ", not " << requests_each << "\n";
    return wrong.str();
}

// Takes the latencies of all clients together and picks one by rank, without interpolating;
// fraction must lie between 0 and 1.
double percentile(const load_run &run, double fraction)
{
    std::vector<double> all;
    for (const client_log &log : run.clients)
        all.insert(all.end(), log.latencies_s.begin(), log.latencies_s.end());
    // Must come before the index below, where size() - 1 would wrap around on an empty list.
    if (all.empty())
        return 0;
    std::sort(all.begin(), all.end());
    // Rounds down: for 200 latencies and 0.99, 0.99 * 199 = 197.01 gives index 197; a fraction of
    // 1 gives the slowest.
    std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(all.size() - 1));
    return all[at];
}

} // namespace robustness
