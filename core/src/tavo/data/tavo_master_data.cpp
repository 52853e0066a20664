/*
 * Creates, maps, locks and gives up the shared master record, and answers who the master is and
 * whether it still runs. The master takes init: claim the directory, look for a running master,
 * zero the segment, write its identity, then publish and join. Other processes take load, which
 * maps the existing record and joins the master named there. The joined identity is a copy in this
 * object, so comparing it with the record shows when another master has taken over. The semaphore
 * code reaches the record through a process-wide pointer, which has to be withdrawn before the
 * mapping goes.
 */
#include "tavo/data/tavo_master_data.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tavo/core/context/tavo_context.h"
#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"

namespace tavo::data {

namespace {
// Creating, loading and the header check all use this one size, so they agree on what a master
// segment measures.
constexpr int32_t kMasterRecordSize = int32_t(sizeof(TavoMasterDataLayout));
}

// Stands in for the record when a caller asks for a reference before init or
// load, so a failed check never dereferences a missing record.
TavoMasterDataLayout &placeholder_record() {
    // One object per process: what a caller writes through the reference stays private to the
    // process, but the next caller finds it there.
    static TavoMasterDataLayout zero{};
    return zero;
}

namespace {

// The record that the semaphore file asks who the master is: the one this
// process mapped last.
std::atomic<TavoMasterDataLayout *> published_record{nullptr};

// Handed to the semaphore file by publish_record. The pointer is loaded once, so the null check
// and the three reads concern the same record; on false, the output is left untouched.
bool read_published_master(tavo::utils::ProcessRecord *master) {
    TavoMasterDataLayout *r = published_record.load();
    if (r == nullptr) return false;
    master->pid = tavo::shared::load(&r->master_pid);
    master->token = tavo::shared::load(&r->master_pid_token);
    master->ns = tavo::shared::load(&r->master_pid_ns);
    return true;
}

// The master that the record in the segment file names, read from the file
// only; pid 0 when there is none (no file, not a hub file).
tavo::utils::ProcessRecord master_in_file() {
    // Reaches to the end of the token, so one read covers header, pid and token. This relies on
    // the pid lying before the token in the layout: with the token at offset 8, the read would
    // take the header plus 12 bytes.
    constexpr int32_t kHead =
        tavo::utils::kShmHeaderSize + int32_t(offsetof(TavoMasterDataLayout, master_pid_token)) + 4;
    unsigned char head[kHead];
    tavo::utils::ProcessRecord m;
    if (!tavo::utils::read_segment_head(kMasterSegmentKey, head, kHead)) return m;
    tavo::utils::TavoShmHeader header;
    std::memcpy(&header, head, sizeof(header));
    if (!tavo::utils::is_hub_header(header, kMasterSegmentKey, kMasterRecordSize)) return m;
    const unsigned char *data = head + tavo::utils::kShmHeaderSize;
    std::memcpy(&m.pid, data + offsetof(TavoMasterDataLayout, master_pid), 4);
    std::memcpy(&m.token, data + offsetof(TavoMasterDataLayout, master_pid_token), 4);
    if (!tavo::utils::read_segment_at(
            kMasterSegmentKey,
            tavo::utils::kShmHeaderSize + int32_t(offsetof(TavoMasterDataLayout, master_pid_ns)),
            &m.ns, 4)) {
        // Failing to read this field alone does not discard pid and token; the zero keeps partly
        // read bytes from counting.
        m.ns = 0;
    }
    return m;
}

bool is_this_process(uint32_t pid) { return tavo::core::context::TavoContext().is_same(pid); }

// The pid of a master other than this process that the existing record
// names and that still runs; 0 when there is none.
uint32_t running_master_pid() {
    tavo::utils::ProcessRecord m = master_in_file();
    // A record that names this very process must not keep it from running init again.
    if (m.pid == 0 || is_this_process(m.pid)) return 0;
    return tavo::utils::process_alive(m) ? m.pid : 0;
}

void refuse_second_master(uint32_t pid) {
    std::printf("ERROR: tavo-master pid=%u already runs on %s; not starting another\n", pid,
                tavo::utils::shm_file_path(kMasterSegmentKey).c_str());
}

// Another process holds the directory's claim: it is a master that is
// starting or runs. Its pid, once its record names it (within moments of
// its claim).
void refuse_claimed_directory() {
    // The holder claims before it writes its pid, so early reads may find no master or one that
    // has ended. 200 tries with a 10000 microsecond pause give it about two seconds.
    for (int i = 0; i < 200; ++i) {
        if (uint32_t other = running_master_pid()) {
            refuse_second_master(other);
            return;
        }
        tavo_usleep(10000);
    }
    std::printf("ERROR: another tavo-master is starting on %s; not starting another\n",
                tavo::utils::shm_file_path(kMasterSegmentKey).c_str());
}

}  // namespace

// Leaves the segment in place; removing it is the work of destroy.
TavoMasterData::~TavoMasterData() {
    unpublish_record();
    release_claim();
}

void TavoMasterData::publish_record() {
    // Stored before the reader is installed, so the reader's first call already finds the record.
    published_record.store(master_datap_);
    tavo::utils::sem::flock::set_master_reader(&read_published_master);
}

void TavoMasterData::unpublish_record() {
    TavoMasterDataLayout *mine = master_datap_;
    // Clears the pointer only while it is still this object's: if A published and then B, the end
    // of A leaves B's record published. The exchange overwrites its expected value on failure,
    // hence the local copy.
    published_record.compare_exchange_strong(mine, nullptr);
}

bool TavoMasterData::init(const std::string &shm_type) {
    namespace flk = tavo::utils::sem::flock;
    if (shm_type != "shm") shm_type_ = shm_type;
    shmp_ = tavo::utils::create_shared_memory(shm_type_);
    if (!shmp_) return false;
    // Before anything is created or written: of two masters that start at
    // the same moment, the one that does not get the claim must leave the
    // other's files and counters as they are.
    if (!claimed_) {
        flk::Claim claim = flk::claim_directory(&claim_);
        claimed_ = claim == flk::Claim::taken;
        // The claim may be held by another object of this process. Init then goes on with claimed_
        // false, so this object never releases a claim it did not take.
        bool ours = claim == flk::Claim::held_elsewhere && is_this_process(master_in_file().pid);
        if (claim == flk::Claim::failed || (claim == flk::Claim::held_elsewhere && !ours)) {
            if (claim == flk::Claim::held_elsewhere) refuse_claimed_directory();
            shmp_.reset();
            return false;
        }
    }
    // A master that does not claim the directory (a program that knows only
    // the file format) is seen by its record.
    if (uint32_t other = running_master_pid()) {
        refuse_second_master(other);
        release_claim();
        shmp_.reset();
        return false;
    }
    int32_t shmid = shmp_->create_memory(kMasterSegmentKey, kMasterRecordSize);
    if (!TAVO_CHECK(shmid >= 0)) {
        release_claim();
        shmp_.reset();
        return false;
    }
    // Zeroing and identity are written under one hold of the master lock, so another process that
    // takes the lock sees no half-written record.
    auto *record = static_cast<TavoMasterDataLayout *>(shmp_->lock_memory(kMasterSegmentKey));
    if (record == nullptr) {
        shmp_->destroy_memory(kMasterSegmentKey);
        release_claim();
        shmp_.reset();
        return false;
    }
    // Has to precede the identity, which it would otherwise wipe.
    std::memset(static_cast<void *>(record), 0, sizeof(TavoMasterDataLayout));
    tavo::utils::ProcessRecord me = tavo::utils::current_process_record();
    record->master_pid = me.pid;
    record->master_pid_token = me.token;
    record->master_pid_ns = me.ns;
    // Needed before publish_record, which publishes this member, and before the PDU data, which is
    // given an address inside the record.
    master_datap_ = record;
    shmp_->unlock_memory(kMasterSegmentKey);
    publish_record();
    join(me);
    pdu_data_ = std::make_shared<TavoPduData>(&master_datap_->pdu_meta_data, shmp_, shm_type_);
    return true;
}

// Does nothing without a claim, so failure paths, destroy and the destructor may each call it in
// turn.
void TavoMasterData::release_claim() {
    if (!claimed_) return;
    tavo::utils::sem::flock::release_directory_claim(&claim_);
    claimed_ = false;
}

bool TavoMasterData::load(const std::string &shm_type) {
    // A repeated load keeps the mapping and the master joined first.
    if (master_datap_ != nullptr) return true;
    if (shm_type != "shm") shm_type_ = shm_type;
    shmp_ = tavo::utils::create_shared_memory(shm_type_);
    if (!shmp_) return false;
    void *addr = shmp_->load_memory(kMasterSegmentKey, kMasterRecordSize);
    if (addr == nullptr) {
        shmp_.reset();
        return false;
    }
    master_datap_ = static_cast<TavoMasterDataLayout *>(addr);
    publish_record();
    join(master_record());
    pdu_data_ = std::make_shared<TavoPduData>(&master_datap_->pdu_meta_data, shmp_, shm_type_);
    return true;
}

// The order matters: the PDU data goes while the shared memory object still exists, the pointer is
// withdrawn while master_datap_ still matches it, and the claim goes last, so no claiming master
// starts while the segment is being removed.
void TavoMasterData::destroy() {
    if (!shmp_) return;
    if (pdu_data_) pdu_data_->destroy();
    unpublish_record();
    shmp_->destroy_memory(kMasterSegmentKey);
    master_datap_ = nullptr;
    shmp_.reset();
    release_claim();
}

bool TavoMasterData::lock() {
    if (!TAVO_MASTER_READY()) return false;
    if (shmp_->lock_memory(kMasterSegmentKey) == nullptr) return false;
    // Tells that the lock is held through this object, not by which thread.
    is_locked_ = true;
    return true;
}

bool TavoMasterData::lock_within(int64_t timeout_usec) {
    if (!TAVO_MASTER_READY()) return false;
    if (!tavo::utils::sem::flock::master_lock_within(get_semid(), timeout_usec)) return false;
    is_locked_ = true;
    return true;
}

void TavoMasterData::unlock() {
    if (!TAVO_MASTER_READY()) return;
    // Cleared before the release; afterwards it could overwrite the true set by the next thread to
    // get the lock.
    is_locked_ = false;
    shmp_->unlock_memory(kMasterSegmentKey);
}

uint32_t TavoMasterData::get_master_pid() {
    return master_datap_ ? tavo::shared::load(&master_datap_->master_pid) : 0;
}

tavo::utils::ProcessRecord TavoMasterData::master_record() const {
    tavo::utils::ProcessRecord m;
    if (master_datap_ == nullptr) return m;
    m.pid = tavo::shared::load(&master_datap_->master_pid);
    m.token = tavo::shared::load(&master_datap_->master_pid_token);
    m.ns = tavo::shared::load(&master_datap_->master_pid_ns);
    return m;
}

bool TavoMasterData::is_master_alive() {
    return master_datap_ != nullptr && tavo::utils::process_alive(master_record());
}

void TavoMasterData::join(const tavo::utils::ProcessRecord &master) {
    joined_pid_.store(master.pid);
    joined_token_.store(master.token);
    joined_ns_.store(master.ns);
}

// Reads only this object's copy, so the answer survives a rewritten or unmapped record.
tavo::utils::ProcessRecord TavoMasterData::joined_master() const {
    return tavo::utils::ProcessRecord{joined_pid_.load(), joined_token_.load(), joined_ns_.load()};
}

bool TavoMasterData::is_joined_master_current() const {
    if (master_datap_ == nullptr) return false;
    // The pid alone would not do: joined as pid 500 with token 7, a record showing pid 500 with
    // token 9 counts as another master.
    return tavo::shared::load(&master_datap_->master_pid) == joined_pid_.load() &&
           tavo::shared::load(&master_datap_->master_pid_token) == joined_token_.load();
}

bool TavoMasterData::has_joined_master_ended() {
    if (master_datap_ == nullptr) return false;
    // Liveness is asked of the joined copy, since the record may already name a successor that
    // runs.
    return !is_joined_master_current() || !tavo::utils::process_alive(joined_master());
}

bool TavoMasterData::set_master_closing(bool closing) {
    if (master_datap_ == nullptr || !is_this_process(get_master_pid())) return false;
    // Takes the lock itself, so the caller must not hold it: the lock is not re-entrant.
    TavoMasterLockScope held(*this);
    if (!held.held()) return false;
    tavo::shared::store(&master_datap_->pdu_meta_data.master_closing, closing ? 1u : 0u);
    return true;
}

bool TavoMasterData::is_master_closing() const {
    return master_datap_ != nullptr &&
           tavo::shared::load(&master_datap_->pdu_meta_data.master_closing) != 0;
}

int32_t &TavoMasterData::ref_state_nolock() {
    // Falls back silently, whereas ref_time_nolock prints the assertion line first.
    return master_datap_ ? master_datap_->state : placeholder_record().state;
}

TavoTimeSet &TavoMasterData::ref_time_nolock() {
    if (!TAVO_MASTER_READY()) return placeholder_record().timeset;
    return master_datap_->timeset;
}

int32_t TavoMasterData::get_semid() { return shmp_ ? shmp_->get_semid(kMasterSegmentKey) : -1; }

bool TavoMasterData::record_ready(const char *file, const char *pretty_function, int line) {
    // Both are tested because init and load set shmp_ before the record is mapped.
    if (shmp_ != nullptr && master_datap_ != nullptr) return true;
    tavo::utils::print_assertion(file, pretty_function, line,
                                 "(this->shmp_ != nullptr) && (this->master_datap_ != nullptr)");
    return false;
}

}  // namespace tavo::data
