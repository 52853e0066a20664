// Process-wide objects of the hub core.
#pragma once

#include <memory>

#include "tavo/data/tavo_master_data.h"

namespace tavo {
// This process's master data; empty until an entry function makes it.
extern std::shared_ptr<tavo::data::TavoMasterData> master_data_ptr;
}  // namespace tavo
