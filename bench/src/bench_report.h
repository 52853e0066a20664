// The benchmark's one table, made from the same JSON document that is
// written to the results file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavo::bench {

std::string format_table(const nlohmann::json &results);
// The step and exchange ratios of two results files side by side (median
// [min .. max] over runs), e.g. of the builds before and after a change.
std::string format_comparison(const nlohmann::json &before, const nlohmann::json &after);

}  // namespace tavo::bench
