// The data layer's test fixture: a hub directory with a freshly initialised
// master record, set as this process's master data so log entries land in it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_impl.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "tavo_testkit/testkit.h"

namespace tavo::test {

// Gives each test a freshly initialised master record and reads that record's log back as strings.
// SetUp publishes the record through the global master_data_ptr, so code under test and the
// helpers below work on the same data. The log helpers build on one another: log_lines() copies
// the entries, and the others filter, split or advance through that copy.
class MasterRecordTest : public tavo::testkit::HubDirTest {
protected:
    void SetUp() override {
        HubDirTest::SetUp();
        md_ = std::make_shared<tavo::data::TavoMasterData>();
        // On failure SetUp returns here. gtest skips the test body but still runs TearDown, which
        // then finds md_ set and pdu_ empty.
        ASSERT_TRUE(md_->init("mmap"));
        tavo::master_data_ptr = md_;
        pdu_ = md_->get_pdu_data();
    }
    void TearDown() override {
        tavo::master_data_ptr.reset();
        pdu_.reset();
        md_->destroy();
        md_.reset();
        tavo::utils::sem::flock::destroy(0);
        HubDirTest::TearDown();
    }

    tavo::data::TavoMasterDataLayout *rec() { return md_->layout(); }
    tavo::data::TavoPduMetaData &meta() { return md_->layout()->pdu_meta_data; }

    std::vector<std::string> log_lines() {
        std::vector<std::string> v;
        // The second bound keeps the index inside the entry table should the count exceed its
        // capacity.
        for (int i = 0; i < rec()->log_count && i < TAVO_LOG_ENTRY_MAX; ++i) {
            v.push_back(rec()->log_entries[i]);
        }
        return v;
    }
    // Entries logged since the last call.
    std::vector<std::string> new_log_lines() {
        auto all = log_lines();
        // Needs a log that has not shrunk since the last call, or the start would lie past the
        // end.
        std::vector<std::string> v(all.begin() + long(log_seen_), all.end());
        log_seen_ = all.size();
        return v;
    }
    // The message part of an entry ("LEVEL [file:line function] message").
    static std::string message(const std::string &entry) {
        size_t p = entry.find("] ");
        return p == std::string::npos ? entry : entry.substr(p + 2);
    }
    static std::string function(const std::string &entry) {
        // For "INFO [a.cpp:12 tavo::f] hi", b is 14 and e is 22, which gives the 7 characters
        // "tavo::f".
        size_t b = entry.find(' ', entry.find('[')), e = entry.find("] ");
        return b == std::string::npos || e == std::string::npos ? ""
                                                                : entry.substr(b + 1, e - b - 1);
    }
    bool logged(const std::string &level, const std::string &msg) {
        for (auto &e : log_lines()) {
            // rfind at position 0 is a prefix test, so the level must open the entry and the
            // message must match whole.
            if (e.rfind(level + " [", 0) == 0 && message(e) == msg) return true;
        }
        return false;
    }

    // Standard output of f.
    std::string capture_stdout(const std::function<void()> &f) {
        tavo::testkit::OutputCapture cap;
        f();
        return cap.out();
    }

    std::string seg(const std::string &file) { return dir().seg_path(file); }

    std::shared_ptr<tavo::data::TavoMasterData> md_;
    std::shared_ptr<tavo::data::TavoPduData> pdu_;
    size_t log_seen_ = 0;
};

inline std::string data_probe() { return tavo::testkit::exe_path("tavo_data_probe"); }

}  // namespace tavo::test
