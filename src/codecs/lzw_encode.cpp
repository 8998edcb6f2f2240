#include "codecs/lzw_encode.hpp"

#include <array>
#include <memory>

namespace tarnwhistle::codecs {
namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEnd = 257;
constexpr std::uint32_t kFirstFree = 258;
// One code below the 12-bit ceiling, so a decoder that adds its entry one code late never
// needs a 13th bit.
constexpr std::uint32_t kTableFull = 4094;

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(std::uint32_t code, unsigned width) {
        bits_ = (bits_ << width) | code;
        nbits_ += width;
        while (nbits_ >= 8) {
            nbits_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(bits_ >> nbits_));
        }
    }
    void finish() {
        if (nbits_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(bits_ << (8 - nbits_)));
            nbits_ = 0;
        }
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t bits_ = 0;
    unsigned nbits_ = 0;
};

// (prefix code, next byte) → code, open addressing; a generation stamp empties it on Clear
// without touching every slot.
class CodeTable {
public:
    CodeTable() : slots_(std::make_unique<Slot[]>(kSize)) {}
    void clear() { ++generation_; }
    // The slot for the key: either holding it or empty.
    std::uint32_t find(std::uint32_t key) const {
        std::uint32_t h = (key * 2654435761u) >> (32 - kBits);
        while (slots_[h].generation == generation_ && slots_[h].key != key) {
            h = (h + 1) & (kSize - 1);
        }
        return h;
    }
    bool holds(std::uint32_t slot) const { return slots_[slot].generation == generation_; }
    std::uint16_t code(std::uint32_t slot) const { return slots_[slot].code; }
    void set(std::uint32_t slot, std::uint32_t key, std::uint32_t code) {
        slots_[slot] = {key, generation_, static_cast<std::uint16_t>(code)};
    }

private:
    static constexpr unsigned kBits = 13; // 8192 slots for at most 3836 entries
    static constexpr std::uint32_t kSize = 1u << kBits;
    struct Slot {
        std::uint32_t key = 0;
        std::uint32_t generation = 0;
        std::uint16_t code = 0;
    };
    std::unique_ptr<Slot[]> slots_;
    std::uint32_t generation_ = 1;
};

} // namespace

std::vector<std::uint8_t> compress_lzw(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() / 2 + 16);
    BitWriter bits(out);
    CodeTable table;
    unsigned width = 9;
    std::uint32_t next = kFirstFree;
    bits.put(kClear, width);
    if (data.empty()) {
        bits.put(kEnd, width);
        bits.finish();
        return out;
    }
    std::uint32_t prefix = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        const std::uint32_t byte = data[i];
        const std::uint32_t key = (prefix << 8) | byte;
        const std::uint32_t slot = table.find(key);
        if (table.holds(slot)) {
            prefix = table.code(slot);
            continue;
        }
        bits.put(prefix, width);
        table.set(slot, key, next);
        ++next;
        if (next == kTableFull) {
            bits.put(kClear, width);
            table.clear();
            next = kFirstFree;
            width = 9;
        } else if (next == (1u << width) && width < 12) {
            ++width;
        }
        prefix = byte;
    }
    bits.put(prefix, width);
    // The decoder adds one more entry on reading the last code; its width may grow for the end
    // code.
    if (next + 1 == (1u << width) && width < 12) {
        ++width;
    }
    bits.put(kEnd, width);
    bits.finish();
    return out;
}

} // namespace tarnwhistle::codecs
