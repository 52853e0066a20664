#include "module_library.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavo::testing {

LoadedModule::LoadedModule(const std::string &path) {
    library_ = os::library_open(path, error_);
    if (!library_) return;
    header_ = static_cast<const tavo_module_header_type *>(
        os::library_symbol(library_, TAVO_MODULE_HEADER_SYMBOL));
    controller_ = static_cast<const tavo_module_drone_controller_type *>(
        os::library_symbol(library_, TAVO_MODULE_DRONE_CONTROLLER_SYMBOL));
    if (!ok()) error_ = "module " + path + " lacks one of the two records";
}

LoadedModule::~LoadedModule() { os::library_close(library_); }

namespace {

// Little-endian reads that fail instead of reading past the image.
class Image {
public:
    explicit Image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool has(uint64_t off, uint64_t n) const {
        return off <= bytes_.size() && n <= bytes_.size() - off;
    }
    uint64_t get(uint64_t off, int width, bool &ok) const {
        if (!has(off, width)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes_[off + i];
        return v;
    }
    bool cstring(uint64_t off, std::string &out) const {
        if (off >= bytes_.size()) return false;
        const void *end = std::memchr(bytes_.data() + off, 0, bytes_.size() - off);
        if (!end) return false;
        out.assign(reinterpret_cast<const char *>(bytes_.data() + off),
                   static_cast<const uint8_t *>(end) - (bytes_.data() + off));
        return true;
    }
    size_t size() const { return bytes_.size(); }
    const uint8_t *data() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

// Defined global or weak symbols of the dynamic symbol table of an ELF64
// file; objects count as data.
bool elf_exports(const Image &img, std::vector<ExportedSymbol> &out, std::string &error) {
    bool ok = true;
    if (img.get(4, 1, ok) != 2 || img.get(5, 1, ok) != 1) {
        error = "not a little-endian ELF64 file";
        return false;
    }
    const uint64_t shoff = img.get(0x28, 8, ok);
    const uint64_t shentsize = img.get(0x3A, 2, ok);
    const uint64_t shnum = img.get(0x3C, 2, ok);
    auto section = [&](uint64_t i, uint64_t field, int width) {
        return img.get(shoff + i * shentsize + field, width, ok);
    };
    for (uint64_t i = 0; ok && i < shnum; ++i) {
        if (section(i, 4, 4) != 11 /* SHT_DYNSYM */) continue;
        const uint64_t symoff = section(i, 24, 8), symsize = section(i, 32, 8),
                       link = section(i, 40, 4);
        const uint64_t stroff = section(link, 24, 8);
        for (uint64_t s = 24; ok && s + 24 <= symsize; s += 24) {  // entry 0 is the null symbol
            const uint64_t e = symoff + s;
            const uint64_t info = img.get(e + 4, 1, ok), shndx = img.get(e + 6, 2, ok);
            const uint64_t bind = info >> 4, type = info & 0xf;
            if (shndx == 0 || !(bind == 1 || bind == 2 || bind == 10)) continue;
            ExportedSymbol sym;
            if (!img.cstring(stroff + img.get(e, 4, ok), sym.name)) ok = false;
            sym.data = type == 1 /* STT_OBJECT */;
            out.push_back(sym);
        }
    }
    if (!ok) error = "truncated ELF file";
    return ok;
}

// Names of the PE32+ export table; an export by ordinal alone is listed as
// "#<ordinal>". An export counts as data when its section is not executable.
bool pe_exports(const Image &img, std::vector<ExportedSymbol> &out, std::string &error) {
    bool ok = true;
    const uint64_t pe = img.get(0x3C, 4, ok);
    if (!ok || img.get(pe, 4, ok) != 0x4550 /* "PE\0\0" */) {
        error = "no PE signature";
        return false;
    }
    const uint64_t nsections = img.get(pe + 6, 2, ok);
    const uint64_t optsize = img.get(pe + 20, 2, ok);
    const uint64_t opt = pe + 24;
    if (img.get(opt, 2, ok) != 0x20b) {
        error = "not a PE32+ image";
        return false;
    }
    const uint64_t sections = opt + optsize;
    struct Where {
        uint64_t offset;
        bool exec;
        bool found;
    };
    auto locate = [&](uint64_t rva) {
        for (uint64_t i = 0; i < nsections; ++i) {
            const uint64_t s = sections + i * 40;
            const uint64_t vsize = img.get(s + 8, 4, ok), va = img.get(s + 12, 4, ok);
            const uint64_t rawsize = img.get(s + 16, 4, ok), raw = img.get(s + 20, 4, ok);
            const uint64_t flags = img.get(s + 36, 4, ok);
            const uint64_t span = vsize > rawsize ? vsize : rawsize;
            if (rva >= va && rva < va + span)
                return Where{rva - va + raw, (flags & 0x20000000u) != 0 /* MEM_EXECUTE */, true};
        }
        return Where{0, false, false};
    };
    if (img.get(opt + 108, 4, ok) == 0) return ok;  // no data directories at all
    const uint64_t export_rva = img.get(opt + 112, 4, ok);
    if (export_rva == 0) return ok;  // exports nothing
    const Where dir = locate(export_rva);
    if (!dir.found) {
        error = "export directory outside every section";
        return false;
    }
    const uint64_t base = img.get(dir.offset + 16, 4, ok);
    const uint64_t nfunctions = img.get(dir.offset + 20, 4, ok);
    const uint64_t nnames = img.get(dir.offset + 24, 4, ok);
    const Where functions = locate(img.get(dir.offset + 28, 4, ok));
    const Where names = locate(img.get(dir.offset + 32, 4, ok));
    const Where ordinals = locate(img.get(dir.offset + 36, 4, ok));
    if (nfunctions > 0 && !functions.found) ok = false;
    if (nnames > 0 && (!names.found || !ordinals.found)) ok = false;
    std::vector<bool> named(nfunctions, false);
    for (uint64_t i = 0; ok && i < nnames; ++i) {
        const uint64_t ordinal = img.get(ordinals.offset + 2 * i, 2, ok);
        const Where name = locate(img.get(names.offset + 4 * i, 4, ok));
        const Where target = locate(img.get(functions.offset + 4 * ordinal, 4, ok));
        ExportedSymbol sym;
        if (!name.found || !img.cstring(name.offset, sym.name) || ordinal >= nfunctions) {
            ok = false;
            break;
        }
        named[ordinal] = true;
        sym.data = target.found && !target.exec;
        out.push_back(sym);
    }
    for (uint64_t i = 0; ok && i < nfunctions; ++i)
        if (!named[i] && img.get(functions.offset + 4 * i, 4, ok) != 0)
            out.push_back({"#" + std::to_string(base + i), false});
    if (!ok) error = "truncated PE export table";
    return ok;
}

}  // namespace

std::vector<ExportedSymbol> read_exports(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return {};
    }
    Image img(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    std::vector<ExportedSymbol> out;
    bool ok = false;
    if (img.size() >= 4 && std::memcmp(img.data(),
                                       "\x7f"
                                       "ELF",
                                       4) == 0)
        ok = elf_exports(img, out, error);
    else if (img.size() >= 2 && std::memcmp(img.data(), "MZ", 2) == 0)
        ok = pe_exports(img, out, error);
    else
        error = path + " is neither an ELF nor a PE file";
    if (!ok) out.clear();
    return out;
}

}  // namespace tavo::testing
