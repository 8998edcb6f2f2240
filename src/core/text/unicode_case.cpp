#include "core/text/unicode_case.hpp"

#include "core/text/ascii.hpp"
#include "core/text/unicode_case_table.hpp"
#include "core/text/utf16.hpp"
#include "core/text/utf8_decode.hpp"

namespace tarnwhistle::core::text {
namespace {

using case_table::kTables;

enum class Direction { Lower, Upper };

// Appends the mapping of one non-ASCII code point.
void append_mapped(std::string& out, char32_t cp, Direction direction) {
    const std::size_t block = cp >> kTables.shift;
    if (block >= kTables.stage1.size()) return append_utf8(out, cp);
    const std::size_t slot =
        (std::size_t{kTables.stage1[block]} << kTables.shift) | (cp & ((1u << kTables.shift) - 1));
    const std::uint16_t index = kTables.stage2[slot];
    if (index == 0) return append_utf8(out, cp);
    const case_table::CaseRecord& record = kTables.records[index];
    const bool lower = direction == Direction::Lower;
    const std::uint16_t sequence = lower ? record.lower_sequence : record.upper_sequence;
    if (sequence != 0) {
        const auto count = static_cast<std::size_t>(kTables.sequences[sequence]);
        for (std::size_t i = 1; i <= count; ++i)
            append_utf8(out, kTables.sequences[sequence + i]);
        return;
    }
    const std::int32_t delta = lower ? record.lower_delta : record.upper_delta;
    append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(cp) + delta));
}

std::string map_case(std::string_view text, Direction direction) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A run of ASCII bytes is mapped in place, without a capacity check per byte.
        std::size_t end = pos;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
            ++end;
        if (end > pos) {
            const std::size_t start = out.size();
            out.resize(start + (end - pos));
            char* dst = out.data() + start;
            for (std::size_t i = pos; i < end; ++i)
                *dst++ =
                    direction == Direction::Lower ? ascii_lower(text[i]) : ascii_upper(text[i]);
            pos = end;
            if (pos == text.size()) break;
        }
        const auto decoded = decode_utf8_at(text, pos);
        if (!decoded) {
            out += text[pos]; // not UTF-8: kept as it is
            ++pos;
            continue;
        }
        append_mapped(out, decoded->code_point, direction);
        pos += decoded->length;
    }
    return out;
}

} // namespace

std::string to_lower(std::string_view utf8) {
    return map_case(utf8, Direction::Lower);
}
std::string to_upper(std::string_view utf8) {
    return map_case(utf8, Direction::Upper);
}

std::string_view case_table_unicode_version() {
    return kTables.unicode_version;
}

} // namespace tarnwhistle::core::text
