// The identity of the calling process.
#pragma once

#include <cstdint>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace tavo::core::context {

class TavoContext {
public:
    TavoContext() : pid_(tavo_os_current_pid()) {}
    virtual ~TavoContext() = default;
    uint32_t get_pid() const { return pid_; }
    bool is_same(uint32_t pid) const { return pid == pid_; }

private:
    uint32_t pid_;
};

}  // namespace tavo::core::context
