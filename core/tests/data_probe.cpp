// One asset-side role over the data layer, for the multi-process tests. Every
// role maps the master record of a running master first.
//   tavo_data_probe alloc <go_file> <name>...       waits for go_file, then
//                                                  registers each name:
//                                                  "<name>=<id>"
//   tavo_data_probe declare <robot> <lid> <size>    "RESULT <0|1>"
//   tavo_data_probe set-write-busy <ch>             sets the flag and exits
//   tavo_data_probe set-read-busy <asset> <ch>      sets the flag and exits
//   tavo_data_probe writer <go_file> <ch> <ms>      writes checksummed records
//   tavo_data_probe reader <go_file> <asset> <ch> <ms>
//                                                  reads and checks them:
//                                                  "READS n TORN t STALE s FAILS f"
// Each prints "DONE" at the end.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pdu_record.h"
#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_impl.h"
#include "tavo/utils/tavo_clock.h"

using tavo::data::TavoMasterData;

namespace {

std::shared_ptr<TavoMasterData> md() { return tavo::master_data_ptr; }

bool load_master() {
    tavo::master_data_ptr = std::make_shared<TavoMasterData>();
    if (!tavo::master_data_ptr->load("mmap")) {
        std::printf("NO MASTER\n");
        return false;
    }
    return true;
}

void wait_go(const std::string &go) {
    std::printf("WAITING\n");
    while (!std::ifstream(go).good()) tavo_usleep(1000);
}

bool elapsed(int64_t start, int ms) { return get_clock_usec() - start >= int64_t(ms) * 1000; }

int run_writer(const std::string &go, int ch, int ms) {
    auto pdu = md()->get_pdu_data();
    size_t size = size_t(pdu->pdu_size(ch));
    std::vector<uint8_t> rec(size);
    wait_go(go);
    long writes = 0, fails = 0;
    int64_t start = get_clock_usec();
    while (!elapsed(start, ms)) {
        // The record of the write that brings the version to seq.
        uint32_t seq = md()->layout()->pdu_meta_data.pdu_write_version[ch] + 1u;
        tavo::test::fill_record(rec.data(), size, seq);
        if (pdu->write_pdu(ch, rec.data(), size))
            ++writes;
        else
            ++fails;
    }
    std::printf("WRITES %ld FAILS %ld\n", writes, fails);
    return 0;
}

int run_reader(const std::string &go, int asset, int ch, int ms) {
    auto pdu = md()->get_pdu_data();
    size_t size = size_t(pdu->pdu_size(ch));
    std::vector<uint8_t> rec(size);
    const auto &meta = md()->layout()->pdu_meta_data;
    wait_go(go);
    long reads = 0, torn = 0, stale = 0, fails = 0;
    int64_t start = get_clock_usec();
    while (!elapsed(start, ms)) {
        if (!pdu->read_pdu(asset, ch, rec.data(), size)) {
            ++fails;
            continue;
        }
        ++reads;
        uint32_t seq = 0;
        if (!tavo::test::check_record(rec.data(), size, &seq)) {
            ++torn;
        } else if (seq != 0 && seq != meta.pdu_read_version[asset][ch]) {
            // The version taken must be that of the record copied.
            ++stale;
        }
    }
    std::printf("READS %ld TORN %ld STALE %ld FAILS %ld\n", reads, torn, stale, fails);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    if (!load_master()) return 1;
    int rc = 2;
    if ((cmd == "alloc" || cmd == "alloc-hold") && argc >= 3) {
        wait_go(argv[2]);
        for (int i = 3; i < argc; ++i) {
            std::printf("%s=%d\n", argv[i], md()->alloc_asset(argv[i], 1, nullptr));
        }
        // A registration reclaims the slots of ended processes: the holder
        // keeps its slots until the test has looked at the table.
        if (cmd == "alloc-hold") {
            std::printf("ALLOCATED\n");
            std::fflush(stdout);
            wait_go(std::string(argv[2]) + "-end");
        }
        rc = 0;
    } else if (cmd == "declare" && argc == 5) {
        bool ok = md()->get_pdu_data()->create_lchannel(argv[2], std::atoi(argv[3]),
                                                        size_t(std::atoll(argv[4])));
        std::printf("RESULT %d\n", ok ? 1 : 0);
        rc = 0;
    } else if (cmd == "set-write-busy" && argc == 3) {
        md()->get_pdu_data()->set_write_busy(std::atoi(argv[2]), true);
        rc = 0;
    } else if (cmd == "set-read-busy" && argc == 4) {
        md()->get_pdu_data()->set_read_busy(std::atoi(argv[2]), std::atoi(argv[3]), true);
        rc = 0;
    } else if (cmd == "writer" && argc == 5) {
        rc = run_writer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (cmd == "reader" && argc == 6) {
        rc = run_reader(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (rc == 0) std::printf("DONE\n");
    return rc;
}
