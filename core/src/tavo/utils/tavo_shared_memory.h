// Shared-memory segments kept in mapped files.
//
// Segment file of key k: "<core_mmap_path>/mmap-0x<k in hex>.bin".
//   0   int32  shm id, always -1
//   4   int32  semaphore id (the key)
//   8   int32  data size
//   12  data   the segment's record
//   12 + size  4 spare bytes
// Data starts 12 bytes into the view: no access to it may rely on natural
// alignment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tavo/utils/tavo_share/impl/tavo_mmap.h"

namespace tavo::utils {

struct TavoShmHeader {
    int32_t shm_id;
    int32_t sem_id;
    int32_t data_size;
};
static_assert(sizeof(TavoShmHeader) == 12, "segment header");
constexpr int32_t kShmHeaderSize = 12;
constexpr int32_t kShmSpareSize = 4;

struct TavoShmInfo {
    void *addr;  // the view: the header; data at addr + 12
    int32_t shm_id;
    TavoMmapHandle *mmap;
    int32_t sem_id;
};

class TavoSharedMemory {
public:
    virtual ~TavoSharedMemory() = default;
    virtual int32_t create_memory(int32_t key, int32_t size) = 0;
    virtual void *load_memory(int32_t key, int32_t size) = 0;
    virtual void *lock_memory(int32_t key) = 0;
    virtual void unlock_memory(int32_t key) = 0;
    virtual void destroy_memory(int32_t key) = 0;
    virtual int32_t get_semid(int32_t key) = 0;
};

class TavoSharedMemoryMmap : public TavoSharedMemory {
public:
    TavoSharedMemoryMmap() = default;
    // Its last owner gone, nothing in this process can reach its views any
    // more: they are closed with it.
    ~TavoSharedMemoryMmap() override;
    TavoSharedMemoryMmap(const TavoSharedMemoryMmap &) = delete;
    TavoSharedMemoryMmap &operator=(const TavoSharedMemoryMmap &) = delete;
    int32_t create_memory(int32_t key, int32_t size) override;
    void *load_memory(int32_t key, int32_t size) override;
    void *lock_memory(int32_t key) override;
    void unlock_memory(int32_t key) override;
    void destroy_memory(int32_t key) override;
    int32_t get_semid(int32_t key) override;

private:
    std::map<int32_t, TavoShmInfo> shm_map_;
};

// "mmap" gives a TavoSharedMemoryMmap; any other type an empty pointer after
// "Error: Invalid shared memory type: <type>".
std::shared_ptr<TavoSharedMemory> create_shared_memory(const std::string &type);

// File name of the segment of key.
std::string shm_file_path(int32_t key);

// Whether a header is the one that create_memory writes for key: -1, the
// key as semaphore id and, for the master segment, its data size.
bool is_hub_header(const TavoShmHeader &header, int32_t key, int32_t size);

// Reads n bytes at offset of the segment file of key without mapping or
// changing it; false when the file is missing or shorter.
bool read_segment_at(int32_t key, int32_t offset, void *buf, int32_t n);
inline bool read_segment_head(int32_t key, void *buf, int32_t n) {
    return read_segment_at(key, 0, buf, n);
}

}  // namespace tavo::utils
