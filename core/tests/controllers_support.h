// Fixtures of the controllers' tests.
//
// MasterProcess: the test process is the master (tavo::init, create_master);
// tavo::destroy at the end gives the next test a process without hub
// objects. Assets of other processes are tavo_hub_probe children.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_asset_impl.h"
#include "tavo/tavo_core.h"
#include "tavo/tavo_impl.h"
#include "tavo/tavo_master_impl.h"
#include "tavo/tavo_simevent_impl.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "tavo/utils/tavo_string.h"
#include "test_support.h"

namespace tavo::test {

// Fixture and helpers for tests that move the hub's state machine by hand inside the master
// process. SetUp starts no thread that calls execute, so a test writes a state or event straight
// into the record, calls step, and reads the outcome from the same record, its log or a child's
// output.
inline std::string hub_probe() { return tavo::testkit::exe_path("tavo_hub_probe"); }

// Every entry of the shared log, in order.
inline std::vector<std::string> log_entries(tavo::data::TavoMasterData &md) {
    std::vector<std::string> v;
    auto *r = md.layout();
    // The second bound caps the read at TAVO_LOG_ENTRY_MAX entries even when log_count is larger.
    for (int i = 0; i < r->log_count && i < TAVO_LOG_ENTRY_MAX; ++i) v.push_back(r->log_entries[i]);
    return v;
}

// Entries that contain text.
inline int count_log(tavo::data::TavoMasterData &md, const std::string &text) {
    int n = 0;
    // An entry adds one however often it contains text; an empty text matches every entry.
    for (const auto &e : log_entries(md)) n += e.find(text) != std::string::npos;
    return n;
}

// Compares whole lines, so "REGISTERED 1" does not count "REGISTERED 10".
inline int count_lines(const std::string &out, const std::string &line) {
    int n = 0;
    for (const auto &l : tavo::testkit::split_lines(out)) n += l == line;
    return n;
}

class MasterProcess : public tavo::testkit::HubDirTest {
protected:
    void SetUp() override {
        HubDirTest::SetUp();
        bool ok;
        {
            // The capture ends with this block, before ASSERT_TRUE reports a failed init.
            tavo::testkit::OutputCapture quiet;
            ok = tavo::init();
        }
        ASSERT_TRUE(ok);
        md_ = tavo::master_data_ptr;
        master_ = tavo::create_master();
        ASSERT_TRUE(master_);
        // Held as the concrete class because step calls its do_event_handling.
        events_ = std::make_shared<TavoSimulationEventController>(md_);
        assets_ = tavo::create_partaker();
        ASSERT_TRUE(assets_);
    }
    // googletest also runs this after a failed assertion in SetUp, when some pointers are still
    // null; reset accepts that. The controllers go before tavo::destroy, and the base's teardown
    // comes last.
    void TearDown() override {
        events_.reset();
        master_.reset();
        assets_.reset();
        tavo::destroy();
        tavo::utils::sem::flock::destroy(0);
        HubDirTest::TearDown();
    }

    tavo::data::TavoMasterDataLayout &rec() { return *md_->layout(); }
    int32_t state() { return rec().state; }
    // Writes the state directly, bypassing do_event_handling.
    void set_state(TavoSimulationState s) { rec().state = s; }
    tavo::data::TavoAssetEventEntry &ev(int id) { return rec().assets_ev[id]; }
    std::string asset_name(int id) {
        return *tavo::utils::tavo_fixed2string(rec().assets[id].name);
    }

    // One step of the state machine.
    bool step(TavoSimulationState *prev = nullptr, TavoSimulationState *next = nullptr) {
        TavoSimulationState p, n;
        bool changed = events_->do_event_handling(p, n);
        if (prev) *prev = p;
        if (next) *next = n;
        return changed;
    }

    std::shared_ptr<tavo::data::TavoMasterData> md_;
    std::shared_ptr<ITavoMasterController> master_;
    std::shared_ptr<TavoSimulationEventController> events_;
    std::shared_ptr<ITavoAssetController> assets_;
};

}  // namespace tavo::test
