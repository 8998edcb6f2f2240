#pragma once
// Builds small TIFF files byte by byte for tests: hand-placed directories, values and chunks.

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarnwhistle::tiff::testing {

class TiffBuilder {
public:
    explicit TiffBuilder(bool big_tiff = false, bool big_endian = false)
        : big_(big_tiff), be_(big_endian) {
        put(be_ ? 'M' : 'I');
        put(be_ ? 'M' : 'I');
        u16(big_ ? 43 : 42);
        if (big_) {
            u16(8);
            u16(0);
            u64(0);
        } else {
            u32(0);
        }
    }

    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint64_t count;
        std::vector<std::uint8_t> value; // stored bytes, in the file's byte order
        std::int64_t forced_offset = -1; // out-of-line value placed at this offset instead
    };

    // Appends raw bytes (chunks, values) and answers their offset.
    std::uint64_t append(const std::vector<std::uint8_t>& bytes) {
        if (data.size() % 2) put(0);
        const std::uint64_t at = data.size();
        data.insert(data.end(), bytes.begin(), bytes.end());
        return at;
    }

    // Values of SHORT/LONG/LONG8 entries in the file's byte order.
    std::vector<std::uint8_t> values(std::uint16_t type,
                                     const std::vector<std::uint64_t>& v) const {
        std::vector<std::uint8_t> out;
        const unsigned size = type == 3 ? 2 : type == 4 ? 4 : 8;
        for (std::uint64_t x : v)
            for (unsigned i = 0; i < size; ++i)
                out.push_back(static_cast<std::uint8_t>(x >> (8 * (be_ ? size - 1 - i : i))));
        return out;
    }
    Entry num(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint64_t>& v) const {
        return Entry{tag, type, v.size(), values(type, v)};
    }

    // Writes a directory (entries in the order given) and answers its offset; `next` is stored
    // as the next-directory offset.
    std::uint64_t ifd(const std::vector<Entry>& entries, std::uint64_t next = 0) {
        std::vector<std::uint64_t> placed;
        const unsigned inline_size = big_ ? 8 : 4;
        for (const Entry& e : entries)
            placed.push_back(e.forced_offset >= 0 ? static_cast<std::uint64_t>(e.forced_offset)
                             : e.value.size() > inline_size ? append(e.value)
                                                            : 0);
        if (data.size() % 2) put(0);
        const std::uint64_t at = data.size();
        if (big_)
            u64(entries.size());
        else
            u16(static_cast<std::uint16_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            u16(e.tag);
            u16(e.type);
            if (big_)
                u64(e.count);
            else
                u32(static_cast<std::uint32_t>(e.count));
            if (e.value.size() > inline_size || e.forced_offset >= 0) {
                if (big_)
                    u64(placed[i]);
                else
                    u32(static_cast<std::uint32_t>(placed[i]));
            } else {
                std::vector<std::uint8_t> v = e.value;
                v.resize(inline_size, 0);
                data.insert(data.end(), v.begin(), v.end());
            }
        }
        if (big_)
            u64(next);
        else
            u32(static_cast<std::uint32_t>(next));
        return at;
    }

    void set_first(std::uint64_t offset) {
        if (big_)
            patch(8, offset, 8);
        else
            patch(4, offset, 4);
    }
    void patch(std::size_t at, std::uint64_t v, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            data[at + i] = static_cast<std::uint8_t>(v >> (8 * (be_ ? size - 1 - i : i)));
    }

    std::vector<std::uint8_t> data;

private:
    void put(std::uint8_t b) { data.push_back(b); }
    void uint(std::uint64_t v, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            put(static_cast<std::uint8_t>(v >> (8 * (be_ ? size - 1 - i : i))));
    }
    void u16(std::uint64_t v) { uint(v, 2); }
    void u32(std::uint64_t v) { uint(v, 4); }
    void u64(std::uint64_t v) { uint(v, 8); }
    bool big_;
    bool be_;
};

} // namespace tarnwhistle::tiff::testing
