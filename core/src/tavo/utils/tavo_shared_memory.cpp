/*
 * Keeps segments in mapped files, a 12-byte header ahead of the data, and remembers in shm_map_
 * what this object has mapped. create_memory lays out the file, makes the semaphore and writes the
 * header; load_memory maps an existing file and checks its header before it hands out the data.
 * Both leave an entry under the key, and lock_memory, unlock_memory and get_semid need it: at()
 * throws std::out_of_range for a key not yet created or loaded. read_segment_at goes around the
 * map and reads the file itself.
 */
#include "tavo/utils/tavo_shared_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tavo/utils/tavo_core_config.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"

namespace tavo::utils {

namespace {
// The one key whose header must match in data size too.
constexpr int32_t kMasterKey = 0xff;
}

std::shared_ptr<TavoSharedMemory> create_shared_memory(const std::string &type) {
    if (type == "mmap") return std::make_shared<TavoSharedMemoryMmap>();
    std::printf("Error: Invalid shared memory type: %s\n", type.c_str());
    return nullptr;
}

// Key 256 gives mmap-0x100.bin; the cast is there because %x takes an unsigned int.
std::string shm_file_path(int32_t key) {
    return core_file_path("%s/mmap-0x%x.bin", unsigned(key), "./mmap-0x%x.bin");
}

// The semaphores stay: destroy_memory is what destroys one.
TavoSharedMemoryMmap::~TavoSharedMemoryMmap() {
    for (auto &entry : shm_map_) tavo_mmap_close(entry.second.mmap);
}

bool is_hub_header(const TavoShmHeader &header, int32_t key, int32_t size) {
    // The PDU segment's size follows its channel table, which the header
    // is not checked against.
    return header.shm_id == -1 && header.sem_id == key &&
           (key != kMasterKey || header.data_size == size);
}

bool read_segment_at(int32_t key, int32_t offset, void *buf, int32_t n) {
    std::string name = shm_file_path(key);
    TavoOsFile file;
    if (win_open_rw(name.c_str(), &file) != 0) return false;
    // Subtracting after the offset test avoids the overflow that offset + n could have. With a
    // file of 40 bytes and offset 12, n may be up to 28.
    bool ok = offset >= 0 && n >= 0 && file.size >= offset && file.size - offset >= n &&
              win_pread(&file, buf, size_t(n), offset) == 0;
    win_close(&file);
    return ok;
}

int32_t TavoSharedMemoryMmap::create_memory(int32_t key, int32_t size) {
    // Tested by subtraction so that total cannot overflow: the largest size, 2147483631, gives a
    // total of 2147483647.
    if (size < 0 || size > INT32_MAX - kShmHeaderSize - kShmSpareSize) {
        std::printf("ERROR: tavo_mmap_create() id=%d size=%d error=%d\n", key, size, EINVAL);
        return -1;
    }
    int32_t total = size + kShmHeaderSize + kShmSpareSize;
    std::string name = shm_file_path(key);
    // The spare bytes are never used: a file without them is complete.
    TavoMmapHandle *mmap = tavo_mmap_create(name.c_str(), total, total - kShmSpareSize);
    if (mmap == nullptr) {
        std::printf("ERROR: tavo_mmap_create() id=%d size=%d error=%d\n", key, size,
                    tavo_os_last_error());
        return -1;
    }
    int32_t sem_id = tavo::utils::sem::flock::create(key);
    if (sem_id < 0) {
        tavo_mmap_close(mmap);
        return -1;
    }
    // is_hub_header later wants the key in sem_id, so load_memory depends on flock::create
    // returning the key itself.
    TavoShmHeader header{-1, sem_id, size};
    std::memcpy(mmap->addr, &header, sizeof(header));
    if (!shm_map_.emplace(key, TavoShmInfo{mmap->addr, -1, mmap, sem_id}).second) {
        // The first entry of a key stays in force; this mapping is not needed.
        tavo_mmap_close(mmap);
    }
    return 0;
}

void *TavoSharedMemoryMmap::load_memory(int32_t key, int32_t size) {
    if (size == 0) return nullptr;
    auto it = shm_map_.find(key);
    // A key already mapped is answered from the map, and size is not compared with the segment's.
    if (it != shm_map_.end()) return static_cast<char *>(it->second.addr) + kShmHeaderSize;
    std::string name = shm_file_path(key);
    TavoMmapHandle *mmap = tavo_mmap_open(name.c_str());
    if (mmap == nullptr) {
        std::printf("ERROR: tavo_mmap_open() id=%d error=%d\n", key, tavo_os_last_error());
        return nullptr;
    }
    // A file too short for the data asked for (a damaged file or one left by
    // a different build) is not handed out: every access would run past the
    // view.
    int64_t need = int64_t(kShmHeaderSize) + (size > 0 ? size : 0);
    // A negative size counts as 0 in need, so it takes a test of its own. Size 24 needs 36 bytes;
    // the spare bytes are not asked for.
    if (size < 0 || tavo_mmap_size(mmap) < need) {
        std::printf("ERROR: segment file too short: %s size=%lld need=%lld\n", name.c_str(),
                    (long long)tavo_mmap_size(mmap), (long long)need);
        tavo_mmap_close(mmap);
        return nullptr;
    }
    TavoShmHeader header;
    std::memcpy(&header, mmap->addr, sizeof(header));
    if (!is_hub_header(header, key, size)) {
        std::printf("ERROR: %s is not a hub segment file: header %d %d %d\n", name.c_str(),
                    header.shm_id, header.sem_id, header.data_size);
        tavo_mmap_close(mmap);
        return nullptr;
    }
    shm_map_.emplace(key, TavoShmInfo{mmap->addr, header.shm_id, mmap, header.sem_id});
    return static_cast<char *>(mmap->addr) + kShmHeaderSize;
}

void *TavoSharedMemoryMmap::lock_memory(int32_t key) {
    TavoShmInfo &info = shm_map_.at(key);
    if (!tavo::utils::sem::flock::master_lock(info.sem_id)) return nullptr;
    return static_cast<char *>(info.addr) + kShmHeaderSize;
}

void TavoSharedMemoryMmap::unlock_memory(int32_t key) {
    tavo::utils::sem::flock::master_unlock(shm_map_.at(key).sem_id);
}

// Pointers handed out for the key are dead after this. The entry is erased last because both calls
// before it read from it.
void TavoSharedMemoryMmap::destroy_memory(int32_t key) {
    auto it = shm_map_.find(key);
    if (it == shm_map_.end()) return;
    tavo_mmap_close(it->second.mmap);
    tavo::utils::sem::flock::destroy(it->second.sem_id);
    shm_map_.erase(it);
}

int32_t TavoSharedMemoryMmap::get_semid(int32_t key) { return shm_map_.at(key).sem_id; }

}  // namespace tavo::utils
