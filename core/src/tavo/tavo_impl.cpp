// The entry functions: they make this process's master data and its
// controllers once and hand out shared copies. The first one called decides
// the process's role: tavo::init makes it the master; tavo::create_partaker or
// tavo::get_simevent_controller first opens the segments of a running master.
#include "tavo/tavo_impl.h"

#include <cstdio>
#include <string>

#include "tavo/core/context/tavo_context.h"
#include "tavo/tavo_asset_impl.h"
#include "tavo/tavo_core.h"
#include "tavo/tavo_liveness.h"
#include "tavo/tavo_log.h"
#include "tavo/tavo_master_impl.h"
#include "tavo/tavo_simevent_impl.h"
#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_core_config.h"

namespace tavo {

// Released at exit in the reverse order: the controllers before the master
// data that they log through.
std::shared_ptr<tavo::data::TavoMasterData> master_data_ptr;

namespace {

std::shared_ptr<ITavoAssetController> asset_controller_ptr;
std::shared_ptr<ITavoSimulationEventController> simevent_controller_ptr;
std::shared_ptr<ITavoMasterController> master_controller_ptr;

// Opens the master segment of a running master for this process; on any
// failure, JSON errors included, the process is left without master data.
// missing_config_message is printed when there is no configuration file.
bool load_master_data(const char *missing_config_message) {
    if (master_data_ptr) return true;
    master_data_ptr = std::make_shared<tavo::data::TavoMasterData>();
    try {
        nlohmann::json config;
        tavo::utils::load_core_config(config);
        if (config.is_null()) {
            std::printf("%s\n", missing_config_message);
            master_data_ptr.reset();
            return false;
        }
        if (!master_data_ptr->load(config.at("shm_type").get<std::string>())) {
            master_data_ptr.reset();
            return false;
        }
    } catch (...) {
        master_data_ptr.reset();
        throw;
    }
    return true;
}

}  // namespace

const char *hub_config_path() { return kTavoOsCoreConfigPath; }

bool init() {
    if (!master_data_ptr) {
        nlohmann::json config;
        tavo::utils::load_core_config(config);
        master_data_ptr = std::make_shared<tavo::data::TavoMasterData>();
        try {
            bool ok;
            if (config.is_null()) {
                std::printf("WARN: tavo::init() can not find cpp_core_config.json\n");
                ok = master_data_ptr->init("shm");
            } else {
                ok = master_data_ptr->init(config.at("shm_type").get<std::string>());
            }
            if (!ok) {
                master_data_ptr.reset();
                return false;
            }
        } catch (...) {
            master_data_ptr.reset();
            throw;
        }
    }
    TAVO_LOG_INFO("tavo::init(): shared memory type = %s", master_data_ptr->get_shm_type().c_str());
    return true;
}

std::shared_ptr<ITavoAssetController> create_partaker() {
    if (asset_controller_ptr) return asset_controller_ptr;
    if (!load_master_data("tavo::create_partaker() can not find cpp_core_config.json")) {
        return nullptr;
    }
    asset_controller_ptr = std::make_shared<TavoAssetControllerImpl>(master_data_ptr);
    TAVO_LOG_INFO("tavo::create_partaker(): shared memory type = %s",
                  master_data_ptr->get_shm_type().c_str());
    return asset_controller_ptr;
}

std::shared_ptr<ITavoSimulationEventController> get_simevent_controller() {
    if (simevent_controller_ptr) return simevent_controller_ptr;
    if (!load_master_data("tavo::get_simevent_controller() can not find cpp_core_config.json")) {
        return nullptr;
    }
    simevent_controller_ptr = std::make_shared<TavoSimulationEventController>(master_data_ptr);
    // A master that is gone keeps no log: the entry would only wait on its lock.
    if (master_data_ptr->is_master_alive()) {
        TAVO_LOG_INFO("tavo::get_simevent_controller(): shared memory type = %s",
                      master_data_ptr->get_shm_type().c_str());
    }
    return simevent_controller_ptr;
}

std::shared_ptr<ITavoMasterController> create_master() {
    if (!TAVO_CHECK(master_data_ptr != nullptr)) return nullptr;
    if (!master_controller_ptr) {
        master_controller_ptr = std::make_shared<TavoMasterControllerImpl>(master_data_ptr);
    }
    return master_controller_ptr;
}

void destroy() {
    master_controller_ptr.reset();
    if (master_data_ptr &&
        tavo::core::context::TavoContext().is_same(master_data_ptr->get_master_pid())) {
        master_data_ptr->destroy();
        master_data_ptr.reset();
        asset_controller_ptr.reset();
        simevent_controller_ptr.reset();
    }
}

// A copy of the pointer each: the master data lives to the end of the
// question even if tavo::destroy lets go of it meanwhile. The process-wide
// pointer itself is read without a lock, as every entry function reads it:
// destroy is the teardown of the master's process, after its other threads
// have stopped asking.
bool master_alive() {
    std::shared_ptr<tavo::data::TavoMasterData> md = master_data_ptr;
    return md && md->is_master_alive();
}

bool master_ended() {
    std::shared_ptr<tavo::data::TavoMasterData> md = master_data_ptr;
    return md && md->has_joined_master_ended();
}

bool master_replaced() {
    // No copy of the pointer: this is asked on every round of the step loop.
    tavo::data::TavoMasterData *md = master_data_ptr.get();
    return md != nullptr && md->layout() != nullptr && !md->is_joined_master_current();
}

uint32_t master_pid() {
    std::shared_ptr<tavo::data::TavoMasterData> md = master_data_ptr;
    return md ? md->joined_master().pid : 0;
}

bool master_closing() {
    std::shared_ptr<tavo::data::TavoMasterData> md = master_data_ptr;
    return md && md->is_master_closing();
}

bool set_master_closing(bool closing) {
    std::shared_ptr<tavo::data::TavoMasterData> md = master_data_ptr;
    return md && md->set_master_closing(closing);
}

void refresh_asset_contact(const std::string &asset_name) {
    std::shared_ptr<tavo::data::TavoMasterData> md = master_data_ptr;
    if (!md) return;
    tavo::data::TavoAssetEntry *entry = md->find_asset(asset_name);
    if (entry != nullptr) md->update_asset_time(entry->id);
}

}  // namespace tavo
