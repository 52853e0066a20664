// Hands the latest DronePose record from the thread that reads it to the
// host's thread that applies it: the reader always takes the six values of
// one record, never a mix of two.
//
// The mailbox has no destructor to run: the asset thread may still store a
// pose while the process runs its exit-time destructors, so the guard is an
// atomic flag rather than a mutex (whose destructor is not trivial with every
// run-time library). A copy of six doubles is all the guard ever covers.
#pragma once

#include <atomic>
#include <thread>
#include <type_traits>

#include "rsim_common/drone_math.h"

namespace tavo::rsim {

class PoseMailbox {
public:
    void Store(const DronePose &pose) {
        Lock();
        pose_ = pose;
        Unlock();
    }
    DronePose Load() const {
        Lock();
        DronePose pose = pose_;
        Unlock();
        return pose;
    }

private:
    void Lock() const {
        while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void Unlock() const { busy_.clear(std::memory_order_release); }

    mutable std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    DronePose pose_{};
};
static_assert(std::is_trivially_destructible<PoseMailbox>::value,
              "the mailbox must outlive the process's exit-time destructors");

}  // namespace tavo::rsim
