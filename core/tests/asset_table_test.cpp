// The asset table: slots, names, states, the contact test, and two processes
// registering at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "data_fixture.h"
#include "tavo/core/context/tavo_context.h"
#include "tavo/utils/tavo_clock.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::data::TavoAssetEventCallbacks;

namespace {

// set_state writes the state straight through a reference, so a test can put the table in any
// state without going through a transition.
class AssetTable : public tavo::test::MasterRecordTest {
protected:
    int32_t reg(const std::string &name) { return md_->alloc_asset(name, 1, nullptr); }
    void set_state(int32_t s) { md_->ref_state_nolock() = s; }
    // Copies the texts out of the shared pointers, so that vectors compare by content and not by
    // address.
    std::vector<std::string> names() {
        std::vector<std::shared_ptr<std::string>> v;
        md_->get_asset_names(v);
        std::vector<std::string> out;
        for (auto &p : v) out.push_back(*p);
        return out;
    }
};

// Slots 0 to 3 fill in order and a fifth asset gets -1 without being counted. After slot 1 is
// freed the next registration takes it, and the names come back in slot order: b1 stands between
// a0 and a2 although it was registered last.
TEST_F(AssetTable, LowestFreeSlotFourThenNone) {
    EXPECT_EQ(0, reg("a0"));
    EXPECT_EQ(1, reg("a1"));
    EXPECT_EQ(2, reg("a2"));
    EXPECT_EQ(3, reg("a3"));
    EXPECT_EQ(-1, reg("a4"));
    EXPECT_EQ(4u, rec()->asset_num);
    EXPECT_EQ(nullptr, md_->find_asset("a4"));

    EXPECT_TRUE(md_->free_asset("a1"));
    EXPECT_EQ(3u, rec()->asset_num);
    EXPECT_EQ(1, reg("b1"));
    EXPECT_EQ((std::vector<std::string>{"a0", "b1", "a2", "a3"}), names());
}

TEST_F(AssetTable, FreshRegistration) {
    TavoAssetEventCallbacks cb{0x1111, 0x2222, 0x3333};
    // The two clock readings bracket both registrations, so update_time can be checked without
    // knowing its exact value.
    int64_t before = get_clock_usec();
    ASSERT_EQ(0, md_->alloc_asset("with", 1, &cb));
    ASSERT_EQ(1, md_->alloc_asset("without", 1, nullptr));
    int64_t after = get_clock_usec();
    for (int i = 0; i < 2; ++i) {
        auto &a = rec()->assets[i];
        auto &ev = rec()->assets_ev[i];
        EXPECT_EQ(i, a.id);
        EXPECT_EQ(1, a.type);
        // Only update_time starts at the current clock; ctime starts at 0.
        EXPECT_EQ(0, int64_t(ev.ctime));
        EXPECT_GE(int64_t(ev.update_time), before);
        EXPECT_LE(int64_t(ev.update_time), after);
        EXPECT_EQ(tavo::core::context::TavoContext().get_pid(), ev.pid);
        EXPECT_EQ(-1, ev.reserved);
        EXPECT_EQ(TavoAssetEvent_None, ev.event);
        EXPECT_FALSE(ev.event_feedback);
    }
    EXPECT_EQ(0x1111u, uint64_t(rec()->assets[0].callbacks.start));
    EXPECT_EQ(0x2222u, uint64_t(rec()->assets[0].callbacks.stop));
    EXPECT_EQ(0x3333u, uint64_t(rec()->assets[0].callbacks.reset));
    // A registration without callbacks stores zeros.
    EXPECT_EQ(0u, uint64_t(rec()->assets[1].callbacks.start));
    EXPECT_EQ(0u, uint64_t(rec()->assets[1].callbacks.stop));
    EXPECT_EQ(0u, uint64_t(rec()->assets[1].callbacks.reset));
    EXPECT_EQ("with", *tavo::utils::tavo_fixed2string(rec()->assets[0].name));
}

// Case and full length both count: "Read" is a prefix of "Reader" and still a name of its own. The
// refused duplicate uses up no slot, so "Read" gets 2.
TEST_F(AssetTable, NamesAreUniqueAndCompareExactly) {
    EXPECT_EQ(0, reg("Reader"));
    EXPECT_EQ(1, reg("reader"));
    EXPECT_EQ(-1, reg("Reader"));
    EXPECT_EQ(2, reg("Read"));
    EXPECT_EQ(&rec()->assets[0], md_->find_asset("Reader"));
    EXPECT_EQ(&rec()->assets[1], md_->find_asset("reader"));
    EXPECT_EQ(&rec()->assets[2], md_->find_asset("Read"));
    EXPECT_EQ(nullptr, md_->find_asset("Rea"));
    EXPECT_EQ(nullptr, md_->find_asset("Readers"));
    EXPECT_EQ(3u, rec()->asset_num);
}

// 256 characters is the longest name: they fill str[0] to str[255] and the terminator goes to
// str[256]. One more is refused.
TEST_F(AssetTable, NameLengthAndTypeRefusals) {
    std::string n256(256, 'n'), n257(257, 'n');
    EXPECT_EQ(0, reg(n256));
    EXPECT_EQ(256u, rec()->assets[0].name.len);
    EXPECT_EQ('\0', rec()->assets[0].name.str[256]);
    EXPECT_EQ(-1, reg(n257));
    EXPECT_TRUE(logged("ERROR", "alloc_asset name len is big: 257"));
    EXPECT_EQ(-1, md_->alloc_asset("typeless", 0, nullptr));
    EXPECT_TRUE(logged("ERROR", "alloc_asset type is unknown"));
    EXPECT_EQ(1u, rec()->asset_num);
    // Slot 1 would have been next; its type is still 0, so the refusals wrote none there.
    EXPECT_EQ(0, rec()->assets[1].type);
    // Both were logged before the lock was taken: the lock is free again.
    EXPECT_EQ(1, tavo::test::file_i32(seg("flock.bin"), 0));
}

TEST_F(AssetTable, RegistrationOnlyWhileStopped) {
    ASSERT_EQ(0, reg("first"));
    // Takes the bytes from the asset table up to the channel table, so that a refused registration
    // which had already written part of a slot would show up, even with asset_num unchanged.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(rec()->assets),
                                reinterpret_cast<uint8_t *>(rec()->pdu_meta_data.channel));
    for (int32_t s :
         {TavoSim_Starting, TavoSim_Running, TavoSim_Stopping, TavoSim_Resetting, TavoSim_Error}) {
        set_state(s);
        EXPECT_EQ(-1, reg("late")) << "state " << s;
        std::vector<uint8_t> now(reinterpret_cast<uint8_t *>(rec()->assets),
                                 reinterpret_cast<uint8_t *>(rec()->pdu_meta_data.channel));
        EXPECT_EQ(before, now) << "state " << s;
        EXPECT_EQ(1u, rec()->asset_num);
    }
}

TEST_F(AssetTable, FreeOnlyWhenStoppedOrInError) {
    ASSERT_EQ(0, reg("x"));
    for (int32_t s : {TavoSim_Starting, TavoSim_Running, TavoSim_Stopping, TavoSim_Resetting}) {
        set_state(s);
        EXPECT_FALSE(md_->free_asset("x")) << "state " << s;
        EXPECT_NE(nullptr, md_->find_asset("x"));
    }
    set_state(TavoSim_Error);
    // In a state that permits freeing, an unknown name still gives false, and so does a second
    // free of the same name.
    EXPECT_FALSE(md_->free_asset("y"));
    EXPECT_TRUE(md_->free_asset("x"));
    EXPECT_FALSE(md_->free_asset("x"));
    EXPECT_EQ(0u, rec()->asset_num);
    // The freed slot keeps its other fields.
    EXPECT_EQ("x", *tavo::utils::tavo_fixed2string(rec()->assets[0].name));
    EXPECT_EQ(-1, rec()->assets_ev[0].reserved);

    set_state(TavoSim_Stopped);
    ASSERT_EQ(0, reg("z"));
    EXPECT_TRUE(md_->free_asset("z"));
}

TEST_F(AssetTable, NewOccupantDoesNotInheritATimedOutEvent) {
    ASSERT_EQ(0, reg("gone"));
    // The time-out path: Error published with the answer set, then freed.
    set_state(TavoSim_Error);
    rec()->assets_ev[0].event = TavoAssetEvent_Error;
    rec()->assets_ev[0].event_feedback = true;
    ASSERT_TRUE(md_->free_asset("gone"));
    set_state(TavoSim_Stopped);
    // Slot 0 is used again, so what registration does not clear would reach the new asset. An
    // event_feedback left true would make is_all_feedback count an answer that "next" never gave.
    ASSERT_EQ(0, reg("next"));
    EXPECT_EQ(TavoAssetEvent_None, md_->get_asset_event(0)->event);
    EXPECT_FALSE(md_->get_asset_event(0)->event_feedback);
}

TEST_F(AssetTable, LookupsByIdOnlyForRegisteredSlots) {
    ASSERT_EQ(0, reg("a"));
    ASSERT_EQ(1, reg("b"));
    ASSERT_TRUE(md_->free_asset("b"));
    // One id below the table, one freed slot, one slot not used yet, the first id past the four
    // slots and one far beyond.
    for (int32_t id : {-1, 1, 2, 4, 100}) {
        EXPECT_EQ(nullptr, md_->get_asset(id)) << id;
        EXPECT_EQ(nullptr, md_->get_asset_event(id)) << id;
    }
    EXPECT_EQ(&rec()->assets[0], md_->get_asset(0));
    EXPECT_EQ(&rec()->assets_ev[0], md_->get_asset_event(0));
}

TEST_F(AssetTable, FeedbackTimesAndNames) {
    // With no asset registered there is nobody to wait for, so the answer is true.
    EXPECT_TRUE(md_->is_all_feedback());
    ASSERT_EQ(0, reg("p"));
    ASSERT_EQ(1, reg("q"));
    ASSERT_EQ(2, reg("r"));
    ASSERT_TRUE(md_->free_asset("q"));
    EXPECT_FALSE(md_->is_all_feedback());
    rec()->assets_ev[0].event_feedback = true;
    EXPECT_FALSE(md_->is_all_feedback());
    rec()->assets_ev[2].event_feedback = true;
    EXPECT_TRUE(md_->is_all_feedback());  // the free slot 1 does not count

    rec()->assets_ev[0].ctime = 500;
    // Slot 1 is free; its 600 must not appear among the times below.
    rec()->assets_ev[1].ctime = 600;
    rec()->assets_ev[2].ctime = 700;
    // The -9 here and "kept" below show that both getters append to the vector and leave what it
    // already holds.
    std::vector<int64_t> times{-9};
    md_->get_asset_times(times);
    EXPECT_EQ((std::vector<int64_t>{-9, 500, 700}), times);

    std::vector<std::shared_ptr<std::string>> v;
    v.push_back(std::make_shared<std::string>("kept"));
    md_->get_asset_names(v);
    ASSERT_EQ(3u, v.size());
    EXPECT_EQ("kept", *v[0]);
    EXPECT_EQ("p", *v[1]);
    EXPECT_EQ("r", *v[2]);

    // Both start at 1, far from any clock reading, so a refreshed slot can be told from an
    // untouched one.
    rec()->assets_ev[0].update_time = 1;
    rec()->assets_ev[1].update_time = 1;
    int64_t before = get_clock_usec();
    md_->update_asset_time(0);
    md_->update_asset_time(1);  // free: untouched
    md_->update_asset_time(7);
    EXPECT_GE(int64_t(rec()->assets_ev[0].update_time), before);
    EXPECT_EQ(1, int64_t(rec()->assets_ev[1].update_time));
}

TEST_F(AssetTable, ContactTimeOutAtThirtySeconds) {
    ASSERT_EQ(0, reg("slow"));
    auto &ev = rec()->assets_ev[0];
    // The clock cannot be stopped: the check is trusted only when the clock
    // read the same microsecond before and after it.
    bool seen_exact = false;
    for (int i = 0; i < 1000000 && !seen_exact; ++i) {
        int64_t t0 = get_clock_usec();
        // The limit is 30 s, or 30000000 microseconds: an age of 29999999 is still in time.
        ev.update_time = t0 - 29999999;
        bool timed_out = md_->is_asset_timeout(0);
        // If the clock moved on, the age may have reached 30000000 during the check and true would
        // be correct, so this round proves nothing.
        if (get_clock_usec() != t0) continue;
        EXPECT_FALSE(timed_out);
        seen_exact = true;
    }
    EXPECT_TRUE(seen_exact);
    // No retry is needed here: time passing can only make the age larger. The 29000000 below
    // leaves a full second before the answer would change.
    ev.update_time = get_clock_usec() - 30000000;
    EXPECT_TRUE(md_->is_asset_timeout(0));
    ev.update_time = get_clock_usec() - 29000000;
    EXPECT_FALSE(md_->is_asset_timeout(0));
    EXPECT_FALSE(md_->is_asset_timeout(-1));
    EXPECT_FALSE(md_->is_asset_timeout(4));
    ev.update_time = INT64_MAX;  // damaged: no overflow, no time-out
    EXPECT_FALSE(md_->is_asset_timeout(0));
}

// Two asset processes register at the same moment: different slots, and a
// name both want goes to one of them.
TEST_F(AssetTable, TwoProcessesRegisterAtOnce) {
    std::string go = dir().path("go");
    Process a(tavo::test::data_probe(), {"alloc-hold", go, "A0", "A1", "Shared"});
    Process b(tavo::test::data_probe(), {"alloc-hold", go, "B0", "B1", "Shared"});
    ASSERT_TRUE(a.wait_for_output("WAITING")) << a.out_so_far();
    ASSERT_TRUE(b.wait_for_output("WAITING")) << b.out_so_far();
    // Written after both processes have reported WAITING, so that their registrations overlap as
    // far as possible.
    write_file(go, "go");
    ASSERT_TRUE(a.wait_for_output("ALLOCATED")) << a.out_so_far();
    ASSERT_TRUE(b.wait_for_output("ALLOCATED")) << b.out_so_far();
    // Neither process is told to finish until both have reported ALLOCATED.
    write_file(go + "-end", "end");
    auto ra = a.wait(60000), rb = b.wait(60000);
    ASSERT_EQ(0, ra.exit_code) << ra.out;
    ASSERT_EQ(0, rb.exit_code) << rb.out;

    std::map<int, std::string> slots;
    int shared = 0;
    for (auto *r : {&ra, &rb}) {
        for (auto &line : split_lines(r->out)) {
            // Result lines have the form name=id; lines without an equals sign are skipped, and a
            // negative id is a refusal.
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string name = line.substr(0, eq);
            int id = std::stoi(line.substr(eq + 1));
            if (id < 0) continue;
            // emplace fails when the id is already in the map, which means that two registrations
            // were given the same slot.
            EXPECT_TRUE(slots.emplace(id, name).second) << "slot " << id << " given twice";
            if (name == "Shared") ++shared;
        }
    }
    // Six requests with five different names compete for four slots, so the table fills even if
    // "Shared" is refused once as a duplicate.
    EXPECT_EQ(4u, slots.size());
    // It may be 0: when A0, A1, B0 and B1 come first, no slot is left for "Shared".
    EXPECT_LE(shared, 1);
    EXPECT_EQ(4u, rec()->asset_num);
    for (auto &[id, name] : slots) {
        EXPECT_EQ(name, *tavo::utils::tavo_fixed2string(rec()->assets[id].name));
        uint32_t pid = rec()->assets_ev[id].pid;
        // The pid in the slot must be that of the process which asked for the name; "Shared" may
        // belong to either.
        if (name[0] == 'A')
            EXPECT_EQ(a.pid(), pid);
        else if (name[0] == 'B')
            EXPECT_EQ(b.pid(), pid);
        else
            EXPECT_TRUE(pid == a.pid() || pid == b.pid());
    }
}

TEST_F(AssetTable, NameTakenInAnotherProcess) {
    ASSERT_EQ(0, reg("Twice"));
    std::string go = dir().path("go");
    // Written before the process starts, so it has nothing to wait for.
    write_file(go, "go");
    auto r = run_process(tavo::test::data_probe(), {"alloc", go, "Twice", "Other"}, 60000);
    ASSERT_EQ(0, r.exit_code) << r.out;
    auto lines = split_lines(r.out);
    // The name is held by this process in slot 0, so the other process is refused it. The refusal
    // takes no slot, and "Other" gets 1.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Twice=-1")) << r.out;
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Other=1")) << r.out;
}

}  // namespace
