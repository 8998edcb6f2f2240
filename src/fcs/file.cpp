#include "fcs/file.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/number_text.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/quoted.hpp"

namespace tarnwhistle::fcs::file {

using core::Finding;
using core::Severity;
using core::error::corrupt_error;
using keywords::FieldBits;

namespace {

constexpr std::string_view kFormat = "fcs";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool has_identifier(std::span<const std::uint8_t> h) {
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    return h.size() >= 6 && h[0] == 'F' && h[1] == 'C' && h[2] == 'S' && digit(h[3]) &&
           h[4] == '.' && digit(h[5]);
}

// An 8-byte HEADER offset field: blank (none), a number, or unreadable (error text).
struct OffsetField {
    bool blank = false;
    bool ok = false;
    std::uint64_t value = 0;
};

OffsetField read_offset_field(std::span<const std::uint8_t> field) {
    std::string_view text = as_text(field);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    if (text.empty()) return {true, true, 0};
    const auto value = core::parse_integer<std::uint64_t>(text);
    if (!value) return {};
    return {false, true, *value};
}

core::Error no_identifier(std::uint64_t start) {
    return corrupt_error(kFormat,
                         "no FCS version identifier (`FCS2.0`, `FCS3.0`, `FCS3.1`, `FCS3.2`) where "
                         "a data set should begin",
                         start);
}

std::string shortest(double v) {
    return core::plain_decimal(v);
}

class DataSetParser {
public:
    DataSetParser(const core::Source& source, const std::string& name, std::uint64_t file_len,
                  std::uint32_t index, std::uint64_t start)
        : source_(source), name_(name), file_len_(file_len) {
        ds_.index = index;
        ds_.start = start;
    }

    core::Result<FcsDataSet> run() {
        TW_CHECK(read_header());
        TW_CHECK(read_text());
        required_keywords();
        data_set_keywords();
        build_parameters();
        locate_data();
        TW_CHECK(read_segments());
        next_data();
        return std::move(ds_);
    }

private:
    void push(Severity severity, std::string code, std::string message,
              std::optional<std::uint64_t> offset = std::nullopt) {
        ds_.findings.push_back({severity, std::move(code), std::move(message), offset});
    }

    // A finding about one parameter. Past a limit per kind the findings are only counted, so a
    // TEXT that describes many broken parameters does not give a finding for each.
    void push_for_parameter(Severity severity, std::string code, std::string message) {
        auto& count = parameter_findings_[{code, severity}];
        if (++count <= kParameterFindingsPerKind)
            push(severity, std::move(code), std::move(message));
    }

    void push_parameter_counts() {
        for (const auto& [kind, count] : parameter_findings_) {
            if (count <= kParameterFindingsPerKind) continue;
            push(kind.second, kind.first,
                 fmt::format("{} more parameters have {} findings like the ones above (not listed)",
                             count - kParameterFindingsPerKind, kind.first));
        }
    }

    core::Result<void> read_header() {
        const auto start = ds_.start;
        TW_TRY(head, read_range(source_, name_, start, 4096, file_len_));
        const std::span<const std::uint8_t> h(head);
        if (h.size() < 58) {
            if (h.size() <= 2 || (h.size() >= 6 && has_identifier(h))) {
                return tl::unexpected(corrupt_error(
                    kFormat,
                    fmt::format("only {} bytes where a 58-byte HEADER is required", h.size()),
                    start));
            }
            return tl::unexpected(no_identifier(start));
        }
        if (!has_identifier(h)) return tl::unexpected(no_identifier(start));
        auto& hd = ds_.header;
        hd.version = std::string(as_text(h.first(6)));
        static constexpr std::array<std::string_view, 6> kFields{
            "text_begin", "text_end", "data_begin", "data_end", "analysis_begin", "analysis_end"};
        const std::array<std::uint64_t*, 6> slots{&hd.text_begin,     &hd.text_end,
                                                  &hd.data_begin,     &hd.data_end,
                                                  &hd.analysis_begin, &hd.analysis_end};
        for (std::size_t i = 0; i < 6; ++i) {
            const auto field = h.subspan(10 + 8 * i, 8);
            const auto read = read_offset_field(field);
            if (!read.ok) {
                return tl::unexpected(corrupt_error(
                    kFormat,
                    fmt::format("HEADER field {} is not an ASCII integer: {}", kFields[i],
                                core::text::quoted(core::source::lossy_utf8(as_text(field)))),
                    start));
            }
            *slots[i] = read.value;
            if (read.blank) hd.blank_fields.emplace_back(kFields[i]);
        }
        read_others(h);
        static constexpr std::array<std::string_view, 4> kVersions{"FCS2.0", "FCS3.0", "FCS3.1",
                                                                   "FCS3.2"};
        if (std::find(kVersions.begin(), kVersions.end(), hd.version) == kVersions.end()) {
            return tl::unexpected(core::error::unsupported_error(
                fmt::format("version identifier {}", hd.version),
                "FCS 2.0, 3.0, 3.1 and 3.2 are supported; FCS 1.0 and FCS 4.0 are not decoded "
                "yet.",
                kFormat));
        }
        for (const auto& field : hd.blank_fields) {
            push(Severity::Info, "blank_header_offset",
                 fmt::format("HEADER field {} is blank (read as 0)", field), start);
        }
        return {};
    }

    void read_others(std::span<const std::uint8_t> h) {
        auto& hd = ds_.header;
        std::uint64_t area_end = UINT64_MAX;
        for (const auto b : {hd.text_begin, hd.data_begin, hd.analysis_begin}) {
            if (b >= 58) area_end = std::min(area_end, b);
        }
        if (area_end == UINT64_MAX) area_end = 58;
        area_end = std::min<std::uint64_t>(area_end, h.size());
        std::uint64_t pos = 58;
        while (pos + 16 <= area_end) {
            const auto pair = h.subspan(pos, 16);
            if (!std::all_of(pair.begin(), pair.end(),
                             [](std::uint8_t c) { return c == ' ' || (c >= '0' && c <= '9'); })) {
                break;
            }
            const auto b = read_offset_field(pair.first(8));
            const auto e = read_offset_field(pair.subspan(8, 8));
            if (!b.ok || !e.ok) break;
            if (b.value != 0 || e.value != 0) hd.others.emplace_back(b.value, e.value);
            pos += 16;
        }
        hd.others_end = pos;
    }

    core::Result<void> read_text() {
        const auto& hd = ds_.header;
        const auto start = ds_.start;
        if ((hd.text_begin == 0 && hd.text_end == 0) || hd.text_begin < 58 ||
            hd.text_end < hd.text_begin) {
            return tl::unexpected(
                corrupt_error(kFormat,
                              fmt::format("HEADER gives an invalid primary TEXT range {}\u2013{}",
                                          hd.text_begin, hd.text_end),
                              start + 10));
        }
        const auto begin = core::checked_add(start, hd.text_begin);
        const auto end = core::checked_add(start, hd.text_end);
        if (!begin || !end) return tl::unexpected(corrupt_error(kFormat, "TEXT offsets overflow"));
        const auto length = *end - *begin + 1;
        if (length > kMaxSegmentBytes) {
            return tl::unexpected(corrupt_error(
                kFormat, fmt::format("primary TEXT claims {} bytes", length), start + 10));
        }
        if (*end >= file_len_) {
            return tl::unexpected(corrupt_error(
                kFormat,
                fmt::format("primary TEXT ends at byte {} but the file has {} bytes (truncated)",
                            *end, file_len_),
                *begin));
        }
        TW_TRY(text, read_range(source_, name_, *begin, length, file_len_));
        ds_.text_begin = *begin;
        ds_.text_end = *end;
        ds_.delimiter = text.empty() ? 0 : text[0];
        if (ds_.delimiter == 0 || ds_.delimiter >= 127) {
            push(Severity::Warning, "bad_delimiter",
                 fmt::format("TEXT delimiter byte 0x{:02x} is outside ASCII 1\u2013126",
                             ds_.delimiter),
                 *begin);
        }
        ds_.keywords = KeywordList::parse(text, ds_.delimiter);
        keywords::push_segment_findings(ds_.findings, ds_.keywords, "primary TEXT", *begin);
        return {};
    }

    bool is_32() const { return ds_.header.version == "FCS3.2"; }
    bool is_20() const { return ds_.header.version == "FCS2.0"; }
    const KeywordList& kw() const { return ds_.keywords; }

    void required_keywords() {
        for (const auto* keyword : {"$BYTEORD", "$DATATYPE", "$MODE", "$PAR", "$TOT"}) {
            if (is_32() && std::string_view(keyword) == "$MODE") continue;
            if (!kw().contains(keyword)) {
                push(Severity::Error, "missing_keyword",
                     fmt::format("required keyword {} is missing", keyword), ds_.text_begin);
            }
        }
        if (!is_20()) {
            for (const auto* keyword : {"$BEGINANALYSIS", "$BEGINDATA", "$BEGINSTEXT",
                                        "$ENDANALYSIS", "$ENDDATA", "$ENDSTEXT", "$NEXTDATA"}) {
                const std::string_view k(keyword);
                if (is_32() && k != "$BEGINDATA" && k != "$ENDDATA" && k != "$NEXTDATA") continue;
                if (!kw().contains(k)) {
                    push(Severity::Warning, "missing_keyword",
                         fmt::format("keyword {} (required in FCS 3.x) is missing", k),
                         ds_.text_begin);
                }
            }
        }
        std::vector<std::string_view> padded;
        for (const auto* keyword :
             {"$BEGINANALYSIS", "$BEGINDATA", "$BEGINSTEXT", "$ENDANALYSIS", "$ENDDATA",
              "$ENDSTEXT", "$NEXTDATA", "$PAR", "$TOT", "$TIMESTEP"}) {
            const auto value = kw().get(keyword);
            if (value && keywords::trim(*value) != *value) padded.push_back(keyword);
        }
        if (!padded.empty()) {
            push(Severity::Info, "padded_numeric_value",
                 fmt::format("numeric keyword values carry spaces (FCS 3.1 \u00A73.2.17): {}",
                             fmt::join(padded, ", ")),
                 ds_.text_begin);
        }
    }

    void data_set_keywords() {
        if (const auto value = kw().get("$DATATYPE")) {
            ds_.datatype = keywords::parse_datatype(*value);
            if (!ds_.datatype) {
                push(Severity::Error, "bad_keyword",
                     fmt::format("$DATATYPE/{}/ is not I, F, D or A", *value));
            }
        }
        if (const auto value = kw().get("$BYTEORD")) read_byte_order(keywords::trim(*value));
        const auto mode = kw().get("$MODE");
        if (mode) {
            const auto t = keywords::trim(*mode);
            if (t.size() == 1 && (t[0] == 'L' || t[0] == 'l')) ds_.mode = DataMode::List;
            if (t.size() == 1 && (t[0] == 'C' || t[0] == 'c')) ds_.mode = DataMode::Correlated;
            if (t.size() == 1 && (t[0] == 'U' || t[0] == 'u')) ds_.mode = DataMode::Uncorrelated;
            if (!ds_.mode) {
                push(Severity::Error, "bad_keyword",
                     fmt::format("$MODE/{}/ is not L, C or U", *mode));
            } else if (*ds_.mode != DataMode::List) {
                push(Severity::Warning, "histogram_mode",
                     "DATA holds histograms ($MODE C or U, deprecated in FCS 3.1); only list mode "
                     "is decoded");
            }
        } else if (is_32()) {
            ds_.mode = DataMode::List;
        }
        if (const auto value = kw().get("$TOT")) {
            ds_.tot = keywords::parse_unsigned(*value);
            if (!ds_.tot) push(Severity::Error, "bad_keyword", "$TOT is not an integer");
        }
        if (const auto value = kw().get("$PAR")) {
            const auto par = keywords::parse_unsigned(*value);
            if (!par) push(Severity::Error, "bad_keyword", "$PAR is not an integer");
            if (par) {
                ds_.declared_parameters =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(*par, kMaxParameters));
            }
        }
    }

    void read_byte_order(std::string_view text) {
        ByteOrder order{ByteOrder::Kind::Mixed, std::string(text)};
        std::vector<std::uint32_t> pieces;
        bool all = true;
        std::size_t pos = 0;
        while (true) {
            const auto comma = text.find(',', pos);
            const auto piece = text.substr(
                pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
            const auto n = core::parse_integer<std::uint32_t>(piece);
            if (!n) {
                all = false;
                break;
            }
            pieces.push_back(*n);
            if (comma == std::string_view::npos) break;
            pos = comma + 1;
        }
        if (all) {
            const auto count = pieces.size();
            bool ascending = true, descending = true;
            for (std::size_t i = 0; i < count; ++i) {
                ascending = ascending && pieces[i] == i + 1;
                descending = descending && pieces[i] == count - i;
            }
            if (ascending)
                order.kind = ByteOrder::Kind::Little;
            else if (descending)
                order.kind = ByteOrder::Kind::Big;
        }
        if (order.kind == ByteOrder::Kind::Mixed) {
            push(
                Severity::Warning, "mixed_byte_order",
                fmt::format("$BYTEORD/{}/ is neither 1,2,3,4 nor 4,3,2,1; values cannot be decoded",
                            text));
        }
        ds_.byte_order = std::move(order);
    }

    // Parameters are built up to the highest $Pn the TEXT mentions: a large $PAR without keywords
    // must not cost one record and a handful of findings per declared parameter.
    void build_parameters() {
        const auto declared = ds_.declared_parameters;
        const auto built = std::min(declared, keywords::highest_parameter_number(kw()));
        ds_.parameters.reserve(built);
        std::set<std::string> seen, repeated;
        std::vector<std::string> zero_offsets;
        for (std::uint32_t n = 1; n <= built; ++n) {
            auto p = keywords::parameter(kw(), n);
            check_parameter(p, seen, repeated, zero_offsets);
            ds_.parameters.push_back(std::move(p));
        }
        push_parameter_counts();
        if (declared > built) {
            push(Severity::Error, "missing_keyword",
                 fmt::format("required keywords $PnN and $PnB are missing for parameters {} to {} "
                             "({} parameters declared by $PAR have no keywords)",
                             built + 1, declared, declared - built));
        }
        if (!zero_offsets.empty()) {
            push(Severity::Info, "log_zero_offset",
                 fmt::format(
                     "{} use a zero log offset, invalid per FCS 3.1 (readers treat f2 = 0 as 1)",
                     fmt::join(zero_offsets, ", ")));
        }
        if (!repeated.empty()) {
            push(Severity::Warning, "duplicate_parameter_name",
                 fmt::format("$PnN names are not unique: {}", fmt::join(repeated, ", ")));
        }
    }

    void check_parameter(const FcsParameter& p, std::set<std::string>& seen,
                         std::set<std::string>& repeated, std::vector<std::string>& zero_offsets) {
        const auto n = p.index;
        if (p.name.empty()) {
            push_for_parameter(Severity::Error, "missing_keyword",
                               fmt::format("required keyword $P{}N is missing", n));
        } else {
            if (!seen.insert(p.name).second) repeated.insert(p.name);
            if (p.name.find(',') != std::string::npos) {
                push_for_parameter(Severity::Warning, "bad_keyword",
                                   fmt::format("$P{}N {} contains a comma (not allowed in FCS 3.1)",
                                               n, core::text::quoted(p.name)));
            }
        }
        switch (p.bits.kind) {
        case FieldBits::Kind::Invalid:
            push_for_parameter(Severity::Error, "missing_keyword",
                               fmt::format("required keyword $P{}B is missing or not a number", n));
            break;
        case FieldBits::Kind::Free:
            if (ds_.datatype != DataType::A) {
                push_for_parameter(Severity::Error, "bad_keyword",
                                   fmt::format("$P{}B/*/ is only valid with $DATATYPE/A/", n));
            }
            break;
        case FieldBits::Kind::Bits: {
            const auto b = p.bits.bits;
            const auto type = effective_type(p, ds_.datatype);
            if (type == DataType::I && (b % 8 != 0 || b < 8 || b > 64)) {
                push_for_parameter(
                    Severity::Error, "unsupported_width",
                    fmt::format("$P{}B/{}/: integer fields that are not whole bytes (or wider "
                                "than 64 bits) are not decoded",
                                n, b));
            } else if (type == DataType::F && b != 32) {
                push_for_parameter(Severity::Error, "bad_keyword",
                                   fmt::format("$P{}B/{}/ with $DATATYPE/F/ (must be 32)", n, b));
            } else if (type == DataType::D && b != 64) {
                push_for_parameter(Severity::Error, "bad_keyword",
                                   fmt::format("$P{}B/{}/ with $DATATYPE/D/ (must be 64)", n, b));
            }
            break;
        }
        }
        const auto range_raw = kw().get(fmt::format("$P{}R", n));
        if (!range_raw) {
            push_for_parameter(Severity::Warning, "missing_keyword",
                               fmt::format("required keyword $P{}R is missing", n));
        } else if (!p.range) {
            push_for_parameter(
                Severity::Warning, "bad_keyword",
                fmt::format("$P{}R/{}/ is not a number", n, keywords::trim(*range_raw)));
        }
        if (!is_20() && !p.amplification) {
            push_for_parameter(
                Severity::Warning, "missing_keyword",
                fmt::format("keyword $P{}E (required in FCS 3.x) is missing or malformed", n));
        }
        if (p.amplification && p.amplification->first > 0 && p.amplification->second == 0) {
            zero_offsets.push_back(fmt::format("$P{}E/{},0/", n, shortest(p.amplification->first)));
        }
    }

    std::optional<std::uint64_t> needed_length() const {
        if (!ds_.tot) return std::nullopt;
        const auto width = event_size(ds_);
        if (!width) return std::nullopt;
        return core::checked_mul(*ds_.tot, *width);
    }

    void locate_data() {
        using Pair = std::pair<std::uint64_t, std::uint64_t>;
        std::optional<Pair> text_pair, header_pair;
        const auto b = kw().get("$BEGINDATA");
        const auto e = kw().get("$ENDDATA");
        const auto bv = b ? keywords::parse_unsigned(*b) : std::nullopt;
        const auto ev = e ? keywords::parse_unsigned(*e) : std::nullopt;
        if (bv && ev && (*bv != 0 || *ev != 0)) text_pair = Pair{*bv, *ev};
        const auto& hd = ds_.header;
        if (hd.data_begin != 0 || hd.data_end != 0) header_pair = Pair{hd.data_begin, hd.data_end};
        std::vector<std::pair<Pair, DataOffsetSource>> candidates;
        auto add = [&](const std::optional<Pair>& pair, DataOffsetSource source) {
            if (pair && pair->second >= pair->first) candidates.emplace_back(*pair, source);
        };
        if (is_20()) {
            add(header_pair, DataOffsetSource::Header);
            add(text_pair, DataOffsetSource::Text);
        } else {
            add(text_pair, DataOffsetSource::Text);
            add(header_pair, DataOffsetSource::Header);
        }
        if (text_pair && header_pair && *text_pair != *header_pair) {
            push(Severity::Warning, "offset_discrepancy",
                 fmt::format(
                     "HEADER says DATA is {}\u2013{}, TEXT ($BEGINDATA/$ENDDATA) says {}\u2013{}",
                     header_pair->first, header_pair->second, text_pair->first, text_pair->second),
                 ds_.start + 26);
        }
        const auto needed = needed_length();
        if (candidates.empty()) {
            if (ds_.tot && *ds_.tot > 0) {
                push(Severity::Error, "missing_data_offsets",
                     "neither the HEADER nor $BEGINDATA/$ENDDATA locate the DATA segment",
                     ds_.start + 26);
            }
            return;
        }
        auto chosen = candidates.front();
        if (needed) {
            for (const auto& candidate : candidates) {
                const auto length = candidate.first.second - candidate.first.first + 1;
                if (length == *needed || length == *needed + 1) {
                    chosen = candidate;
                    break;
                }
            }
        }
        const auto begin = core::checked_add(ds_.start, chosen.first.first);
        const auto end = core::checked_add(ds_.start, chosen.first.second);
        if (!begin || !end) {
            push(Severity::Error, "bad_offset", "DATA offsets overflow");
            return;
        }
        ds_.data = Pair{*begin, *end};
        ds_.data_source = chosen.second;
        const auto length = *end - *begin + 1;
        std::uint64_t last = *end;
        if (needed) {
            const auto n = *needed;
            if (length == n + 1) {
                push(
                    Severity::Warning, "data_end_off_by_one",
                    fmt::format("DATA is {} bytes, one more than $TOT \u00D7 event width ({}); the "
                                "end offset likely points one byte past the last byte",
                                length, n),
                    *begin);
            } else if (length > n) {
                push(Severity::Warning, "data_length_mismatch",
                     fmt::format("DATA is {} bytes but $TOT \u00D7 event width is {}; the extra "
                                 "bytes are ignored",
                                 length, n),
                     *begin);
            } else if (length < n) {
                push(
                    Severity::Error, "data_length_mismatch",
                    fmt::format("DATA is {} bytes but $TOT \u00D7 event width needs {}", length, n),
                    *begin);
            }
            if (n == 0) return;
            last = core::saturating_add(*begin, n - 1);
        }
        if (last >= file_len_) {
            push(Severity::Error, "truncated",
                 fmt::format("DATA needs bytes up to {} but the file has {} bytes; {} bytes are "
                             "missing",
                             last, file_len_, last - file_len_ + 1),
                 *begin);
        }
    }

    core::Result<void> read_segments() {
        TW_TRY(stext,
               read_keyword_segment("$BEGINSTEXT", "$ENDSTEXT", "supplemental TEXT", std::nullopt));
        ds_.supplemental = std::move(stext);
        TW_TRY(analysis, read_keyword_segment(
                             "$BEGINANALYSIS", "$ENDANALYSIS", "ANALYSIS",
                             std::make_pair(ds_.header.analysis_begin, ds_.header.analysis_end)));
        ds_.analysis = std::move(analysis);
        return {};
    }

    core::Result<std::optional<KeywordSegment>>
    read_keyword_segment(std::string_view begin_key, std::string_view end_key,
                         std::string_view label,
                         std::optional<std::pair<std::uint64_t, std::uint64_t>> header_pair) {
        const auto b = kw().get(begin_key);
        const auto e = kw().get(end_key);
        const auto bv = b ? keywords::parse_unsigned(*b) : std::nullopt;
        const auto ev = e ? keywords::parse_unsigned(*e) : std::nullopt;
        std::pair<std::uint64_t, std::uint64_t> range;
        if (bv && ev && (*bv != 0 || *ev != 0)) {
            range = {*bv, *ev};
        } else if (header_pair && (header_pair->first != 0 || header_pair->second != 0)) {
            range = *header_pair;
        } else {
            return std::optional<KeywordSegment>{};
        }
        const auto begin = core::checked_add(ds_.start, range.first);
        const auto end = core::checked_add(ds_.start, range.second);
        if (!begin || !end) {
            push(Severity::Error, "bad_offset", fmt::format("{} offsets overflow", label));
            return std::optional<KeywordSegment>{};
        }
        if (*end < *begin) {
            push(Severity::Warning, "bad_offset",
                 fmt::format("{} range {}\u2013{} ends before it begins", label, range.first,
                             range.second));
            return std::optional<KeywordSegment>{};
        }
        KeywordSegment segment{*begin, *end, std::nullopt, std::nullopt};
        if (*begin == ds_.text_begin && *end == ds_.text_end) {
            segment.note = "points at the primary TEXT segment";
            return std::optional<KeywordSegment>{std::move(segment)};
        }
        if (*end >= file_len_) {
            push(
                Severity::Error, "truncated",
                fmt::format("{} ends at byte {} but the file has {} bytes", label, *end, file_len_),
                *begin);
            segment.note = "extends past the end of the file";
            return std::optional<KeywordSegment>{std::move(segment)};
        }
        const auto length = *end - *begin + 1;
        if (length > kMaxSegmentBytes) {
            segment.note = fmt::format("{} bytes; too large to parse", length);
            return std::optional<KeywordSegment>{std::move(segment)};
        }
        TW_TRY(bytes, read_range(source_, name_, *begin, length, file_len_));
        if (bytes.size() > 3 && bytes[0] == 0x50 && bytes[1] == 0x4B && bytes[2] == 0x03 &&
            bytes[3] == 0x04) {
            push(Severity::Info, "non_keyword_segment",
                 fmt::format("{} holds a ZIP archive, not keyword-value pairs", label), *begin);
            segment.note = "holds a ZIP archive (signature PK\\x03\\x04), not keyword-value pairs";
            return std::optional<KeywordSegment>{std::move(segment)};
        }
        auto list = KeywordList::parse(bytes, ds_.delimiter);
        if (list.nonprintable_count == 0 || list.entries().size() >= 2 * list.nonprintable_count) {
            keywords::push_segment_findings(ds_.findings, list, label, *begin);
            segment.keywords = std::move(list);
        } else {
            push(Severity::Warning, "non_keyword_segment",
                 fmt::format("{} does not parse as keyword-value pairs", label), *begin);
            segment.note = "does not parse as keyword-value pairs";
        }
        return std::optional<KeywordSegment>{std::move(segment)};
    }

    void next_data() {
        const auto value = kw().get("$NEXTDATA");
        if (!value) return;
        if (const auto n = keywords::parse_unsigned(*value)) {
            ds_.next_data = *n;
        } else {
            push(Severity::Warning, "bad_keyword",
                 fmt::format("$NEXTDATA/{}/ is not an integer; treated as 0", *value));
        }
    }

    static constexpr std::uint64_t kParameterFindingsPerKind = 1000;
    std::map<std::pair<std::string, Severity>, std::uint64_t> parameter_findings_;
    const core::Source& source_;
    const std::string& name_;
    std::uint64_t file_len_;
    FcsDataSet ds_{};
};

} // namespace

core::Result<std::vector<std::uint8_t>> read_range(const core::Source& input,
                                                   const std::string& name, std::uint64_t start,
                                                   std::uint64_t limit, std::uint64_t end) {
    if (end <= start) return std::vector<std::uint8_t>{};
    const auto count = std::min(limit, end - start);
    std::vector<std::uint8_t> buffer(count, 0);
    std::size_t got = 0;
    while (got < buffer.size()) {
        const auto n = input.read_at(start + got, std::span(buffer).subspan(got));
        if (!n) return tl::unexpected(core::error::io_error(name, n.error()));
        if (*n == 0) break;
        got += *n;
    }
    buffer.resize(got);
    return buffer;
}

std::optional<DataType> effective_type(const FcsParameter& parameter,
                                       std::optional<DataType> set_type) {
    return parameter.datatype ? parameter.datatype : set_type;
}

tl::expected<std::uint64_t, std::string> field_width(const FcsParameter& parameter,
                                                     std::optional<DataType> set_type) {
    const auto& bits = parameter.bits;
    const bool number = bits.kind == FieldBits::Kind::Bits && bits.bits > 0;
    if (number && effective_type(parameter, set_type) == DataType::A) return bits.bits;
    if (number && bits.bits % 8 == 0) return bits.bits / 8;
    return tl::unexpected(fmt::format("parameter {} has no byte-aligned $PnB", parameter.index));
}

std::uint64_t data_set_end(const FcsDataSet& ds) {
    std::uint64_t end = ds.header.others_end == 0
                            ? ds.start
                            : core::saturating_add(ds.start, ds.header.others_end - 1);
    end = std::max(end, ds.text_end);
    if (ds.data) end = std::max(end, ds.data->second);
    if (ds.supplemental) end = std::max(end, ds.supplemental->end);
    if (ds.analysis) end = std::max(end, ds.analysis->end);
    for (const auto& [b, e] : ds.header.others) {
        const auto ab = core::checked_add(ds.start, b);
        const auto ae = core::checked_add(ds.start, e);
        if (ab && ae) end = std::max(end, *ae);
    }
    return end;
}

std::optional<std::uint64_t> event_size(const FcsDataSet& data_set) {
    if (!data_set.datatype || data_set.parameters.empty() ||
        data_set.parameters.size() < data_set.declared_parameters) {
        return std::nullopt;
    }
    std::uint64_t sum = 0;
    for (const auto& p : data_set.parameters) {
        const auto width = field_width(p, data_set.datatype);
        if (!width) return std::nullopt;
        const auto next = core::checked_add(sum, *width);
        if (!next) return std::nullopt;
        sum = *next;
    }
    return sum;
}

core::Result<FcsFile> parse_source(const core::Source& source, const std::string& name) {
    const auto len = source.len();
    if (!len) return tl::unexpected(core::error::io_error(name, len.error()));
    FcsFile file;
    file.name = name;
    file.file_len = *len;
    std::uint64_t start = 0;
    std::uint64_t previous_end = 0;
    for (std::uint32_t index = 0;; ++index) {
        auto parsed = DataSetParser(source, name, file.file_len, index, start).run();
        if (!parsed) {
            if (index == 0) return tl::unexpected(std::move(parsed.error()));
            file.findings.push_back({Severity::Error, "bad_data_set",
                                     fmt::format("data set {} at byte {}: {}", index, start,
                                                 core::error::display_error(parsed.error())),
                                     start});
            break;
        }
        auto& ds = file.data_sets.emplace_back(std::move(*parsed));
        previous_end = data_set_end(ds);
        if (ds.next_data == 0) break;
        const auto next = core::checked_add(ds.start, ds.next_data);
        if (!next) {
            file.findings.push_back(
                {Severity::Error, "bad_next_data", "$NEXTDATA overflows", ds.start});
            break;
        }
        if (*next >= file.file_len) {
            file.findings.push_back(
                {Severity::Error, "truncated",
                 fmt::format("$NEXTDATA of data set {} points to byte {}, past the end of the file "
                             "({} bytes)",
                             index, *next, file.file_len),
                 ds.start});
            break;
        }
        // Data sets may not overlap: a chain whose next data set starts inside the segments of
        // this one would let one TEXT stand for thousands of data sets. The last byte itself is
        // tolerated, since writers often give segment ends one byte past the data.
        if (*next < previous_end) {
            file.findings.push_back(
                {Severity::Error, "bad_next_data",
                 fmt::format(
                     "$NEXTDATA of data set {} points to byte {}, inside data set {} (which "
                     "ends at byte {})",
                     index, *next, index, previous_end),
                 ds.start});
            break;
        }
        if (file.data_sets.size() >= kMaxDataSets) {
            file.findings.push_back({Severity::Warning, "too_many_data_sets",
                                     fmt::format("stopped after {} data sets", kMaxDataSets),
                                     std::nullopt});
            break;
        }
        start = *next;
    }
    return file;
}

core::Result<FcsFile> parse_file(const core::Fs& fs, const std::string& name) {
    auto source = fs.open(name);
    if (!source) return tl::unexpected(core::error::io_error(name, source.error()));
    return parse_source(**source, name);
}

core::Result<ParsedFile> parse_request(const core::OpenRequest& request) {
    TW_TRY(file, parse_file(*request.fs, request.path));
    return ParsedFile{request.path, std::move(file), request.fs};
}

core::Result<ParsedFile> parse_path(const std::string& path) {
    return parse_request(core::OpenRequest{path, std::make_shared<core::LocalFs>()});
}

} // namespace tarnwhistle::fcs::file
