// Hands the latest DronePose record from the thread that reads it to the
// host's thread that applies it: the reader always takes the six values of
// one record, never a mix of two.
#pragma once

#include <mutex>

#include "rsim_common/drone_math.h"

namespace tavo::rsim {

class PoseMailbox {
public:
    void Store(const DronePose &pose) {
        std::lock_guard<std::mutex> lock(mutex_);
        pose_ = pose;
    }
    DronePose Load() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pose_;
    }

private:
    mutable std::mutex mutex_;
    DronePose pose_{};
};

}  // namespace tavo::rsim
