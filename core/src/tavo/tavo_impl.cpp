#include "tavo/tavo_impl.h"

namespace tavo {
std::shared_ptr<tavo::data::TavoMasterData> master_data_ptr;
}  // namespace tavo
