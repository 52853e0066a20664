// A process's handle on the PDU channel table (in the master segment) and on
// the PDU segment (key 0x100) that holds the channels' bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavo/data/tavo_master_data_layout.h"
#include "tavo/utils/tavo_shared_memory.h"

namespace tavo::data {

class TavoPduData {
public:
    TavoPduData(TavoPduMetaData *meta, std::shared_ptr<tavo::utils::TavoSharedMemory> master_shm,
                const std::string &shm_type);
    virtual ~TavoPduData();

    // Channel table.
    bool create_channel(int channel_id, size_t size);
    // A pair declared before is refused (a channel has one writer), except
    // to the successor of its declarer: with the same size, when the
    // process that declared it is one of ended_predecessors, the ended
    // processes that held the declaring asset's name. The channel is then
    // the successor's. A declaration that a program of the bare file format
    // made names no process, and passes to nobody.
    bool create_lchannel(const std::string &robo_name, int channel_id, size_t size,
                         const std::vector<uint32_t> &ended_predecessors = {});
    int get_channel_id(const std::string &robo_name, int channel_id);
    bool is_lchannel_exist(const std::string &robo_name, int channel_id);
    // Real id channel_id holds a channel declared by real id: in use, and
    // under no robot name.
    bool is_unnamed_channel(int channel_id);

    // The PDU segment.
    void create(int asset_num);
    bool load(bool verbose);
    bool is_pdu_created();
    int64_t pdu_size(int channel_id);
    int64_t pdu_total_size();
    void reset();
    void destroy();

    // Transfers.
    bool write_pdu(int channel_id, const void *data, size_t len);
    bool read_pdu(int asset_id, int channel_id, void *buffer, size_t len);
    bool write_pdu_nosync(int channel_id, const void *data, size_t len);
    bool read_pdu_nosync(int channel_id, void *buffer, size_t len);
    bool is_pdu_dirty(int asset_id, int channel_id);
    bool is_read_busy(int channel_id);
    bool is_write_busy(int channel_id);
    void set_read_busy(int asset_id, int channel_id, bool busy);
    void set_write_busy(int channel_id, bool busy);

    // Synchronisation phase.
    bool is_pdu_sync_mode(int asset_id);
    void notify_write_pdu_done(int asset_id);
    void notify_read_pdu_done(int asset_id);
    bool is_simulation_mode();

private:
    enum DeclareRefusal { kDeclareOk, kDeclareAfterCreate, kDeclareTooBig };

    // pdu_datap_ and pdu_mapped_size_ are set once per mapping and read by
    // every thread of the process.
    char *mapped_data() const;
    int64_t mapped_size() const;
    void publish_mapping(char *data, int64_t size);
    bool master_lock();
    void master_unlock();
    bool segment_exists() const;
    DeclareRefusal check_declaration(size_t size) const;
    void clear_check_status();
    // The channel's bytes when the whole channel lies inside the mapped
    // data, else null.
    char *channel_bytes(int channel_id, uint64_t *size);
    // The checks that both synchronised copies make before they touch a flag:
    // channel id, length, the caller's pointer, the mapping and the channel's
    // place inside it. Null after the ERROR entry, logged under function.
    char *synced_channel(const char *function, int channel_id, const void *user,
                         const char *user_name, size_t len);
    // Spins (bounded) until no slot reads the channel.
    bool wait_readers_gone(int channel_id);

    char *pdu_datap_ = nullptr;
    TavoPduMetaData *pdu_meta_datap_ = nullptr;
    std::shared_ptr<tavo::utils::TavoSharedMemory> pdu_shmp_;
    std::shared_ptr<tavo::utils::TavoSharedMemory> master_shmp_;
    // Data bytes of the PDU segment as mapped here; every copy and reset is
    // bounded by it.
    int64_t pdu_mapped_size_ = 0;
    // Orders this process's threads around mapping the segment.
    std::mutex map_mutex_;
};

}  // namespace tavo::data
