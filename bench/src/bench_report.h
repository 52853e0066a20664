// The benchmark's one table, made from the same JSON document that is
// written to the results file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavo::bench {

// Adds the ratios to the handoff time to the lock-step figures of `results`.
void add_ratios(nlohmann::json &results);
std::string format_table(const nlohmann::json &results);

}  // namespace tavo::bench
