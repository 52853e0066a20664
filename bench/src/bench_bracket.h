// A figure and the machine's limit taken at the same moment. The handoff
// time of item 3 changes by a factor of three within seconds on a virtual
// machine whose host moves the cpus, so a ratio to a handoff measured once,
// minutes earlier, says little. Each run of a figure is instead enclosed by
// two short handoff measurements on the cores the run uses, and its ratio is
// to their mean; when the two differ by more than the tolerance the machine
// changed state during the run, and the run is taken again. A run of several
// processes is bound by its slowest pair: the handoff is measured from the
// first cpu to each of the others, and the slowest counts.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_options.h"

namespace tavo::bench {

// Fills `per` with `windows` handoff times (ns) of a fresh pair of processes
// on cpus a and b (-1: unbound), through one shared line or two lines each
// stored by one side; gives an error text, empty on success.
std::string measure_handoff(const Options &opt, int cpu_a, int cpu_b, int64_t per_window,
                            int windows, std::vector<double> &per, int lines = 1);

// Runs `measure` between two handoff measurements (cpu `from` to each of
// `to`; -1 for unbound processes) and gives what it returned
// with "handoff_before_ns", "handoff_after_ns", "handoff_ns" (their mean),
// "retakes" (runs discarded because the two differed too much) and, if even
// the last run was unsteady, "unsteady": true. A result with "error" is
// passed on at once.
nlohmann::json bracketed(const Options &opt, int from, const std::vector<int> &to,
                         const std::function<nlohmann::json()> &measure);

// min/median/max of the per-run values of `key` in `runs`, as JSON.
nlohmann::json spread_of(const std::vector<nlohmann::json> &runs, const char *key);

}  // namespace tavo::bench
