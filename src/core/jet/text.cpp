#include "core/jet/text.hpp"

#include <algorithm>
#include <vector>

#include "core/text/remove_char.hpp"
#include "core/text/utf16.hpp"

namespace tarnwhistle::core::mdb {
namespace {

std::string without_nul(const std::string& s) {
    return text::remove_char(s, '\0');
}

} // namespace

std::string decode_jet_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE)
        return without_nul(text::decode_utf16(bytes, false));
    // Collected as UTF-16LE bytes so a surrogate pair split across runs still pairs up.
    std::vector<std::uint8_t> units;
    units.reserve(2 * bytes.size());
    bool compressed = true;
    std::size_t run_start = 2;
    auto flush = [&](std::size_t end) {
        const auto run = bytes.subspan(run_start, end - run_start);
        if (compressed) {
            for (const std::uint8_t b : run) {
                units.push_back(b);
                units.push_back(0);
            }
        } else {
            units.insert(units.end(), run.begin(),
                         run.begin() + static_cast<std::ptrdiff_t>(run.size() & ~std::size_t{1}));
        }
    };
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        if (bytes[i] != 0) continue;
        flush(i);
        compressed = !compressed;
        run_start = i + 1;
    }
    flush(bytes.size());
    return without_nul(text::decode_utf16(units, false));
}

} // namespace tarnwhistle::core::mdb
