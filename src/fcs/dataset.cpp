#include "fcs/dataset.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/assurance/inputs.hpp"
#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/white_space.hpp"
#include "fcs/table_summary.hpp"

namespace tarnwhistle::fcs::dataset {

using core::Finding;
using core::JsonValue;
using core::Severity;
using file::ByteOrder;
using file::DataMode;
using keywords::DataType;
using keywords::FieldBits;
namespace json = core::json;

namespace {

constexpr std::string_view kFormat = "fcs";

std::string delimiter_text(std::uint8_t d) {
    if (d >= 0x21 && d <= 0x7E) return std::string(1, static_cast<char>(d));
    return fmt::format("0x{:02x}", d);
}

json::Object keywords_object(const keywords::KeywordList& list) {
    json::Object object;
    for (const auto& entry : list.entries())
        object.set(entry.key, entry.value);
    return object;
}

JsonValue pair_array(std::uint64_t a, std::uint64_t b) {
    return json::Array{a, b};
}

std::string_view byte_order_text(const ByteOrder& order) {
    if (order.kind == ByteOrder::Kind::Little) return "little-endian";
    if (order.kind == ByteOrder::Kind::Big) return "big-endian";
    return order.text;
}

core::LsEntry segment_entry(std::string name, std::uint64_t offset,
                            std::optional<std::uint64_t> size, std::uint32_t index,
                            json::Object details) {
    details.push_back("data_set", index);
    return {"segment", std::move(name), offset, size, std::nullopt, JsonValue(std::move(details))};
}

std::optional<std::uint64_t> inclusive_size(std::uint64_t begin, std::uint64_t end) {
    if (end < begin) return std::nullopt;
    return end - begin + 1;
}

JsonValue segment_keywords(const file::KeywordSegment& segment) {
    if (!segment.keywords) return nullptr;
    return static_cast<std::uint64_t>(segment.keywords->entries().size());
}

JsonValue segment_note(const file::KeywordSegment& segment) {
    if (!segment.note) return nullptr;
    return *segment.note;
}

std::string with_prefix(const file::FcsFile& file, std::uint32_t index, std::string message) {
    if (file.data_sets.size() <= 1) return message;
    return fmt::format("data set {}: {}", index, message);
}

core::Error plane_refusal() {
    return core::error::unsupported_error(
        "image planes",
        "FCS files hold event tables, not images: use `tarnwhistle export FILE --format csv` or "
        "the tarnwhistle_table MCP tool.",
        kFormat);
}

} // namespace

void Crc16Pair::update(std::span<const std::uint8_t> bytes) {
    std::uint16_t a = from_1d0f;
    std::uint16_t r = reflected;
    for (const auto b : bytes) {
        a = static_cast<std::uint16_t>(a ^ (b << 8));
        r = static_cast<std::uint16_t>(r ^ b);
        for (int i = 0; i < 8; ++i) {
            a = static_cast<std::uint16_t>((a & 0x8000) ? (a << 1) ^ 0x1021 : a << 1);
            r = static_cast<std::uint16_t>((r & 1) ? (r >> 1) ^ 0x8408 : r >> 1);
        }
    }
    from_1d0f = a;
    reflected = r;
}

FcsFileDataset::FcsFileDataset(file::ParsedFile parsed) : parsed_(std::move(parsed)) {}

core::Result<core::SourcePtr> FcsFileDataset::input() const {
    const std::lock_guard lock(input_mutex_);
    if (!input_) {
        auto opened = parsed_.fs->open(parsed_.name);
        if (!opened) return tl::unexpected(core::error::io_error(parsed_.name, opened.error()));
        input_ = std::move(*opened);
    }
    return input_;
}

core::Result<core::FileInfo> FcsFileDataset::info() const {
    const auto& f = file();
    core::FileInfo info;
    info.path = parsed_.name;
    info.size_bytes = f.file_len;
    info.format = format_info();
    if (!f.data_sets.empty()) {
        std::string_view version = f.data_sets.front().header.version;
        while (version.starts_with("FCS"))
            version.remove_prefix(3);
        info.format_version = std::string(version);
    }
    bool errors = std::any_of(f.findings.begin(), f.findings.end(),
                              [](const Finding& x) { return x.severity == Severity::Error; });
    bool histograms = false;
    for (const auto& ds : f.data_sets) {
        info.tables.push_back(table_info(ds));
        errors =
            errors || std::any_of(ds.findings.begin(), ds.findings.end(),
                                  [](const Finding& x) { return x.severity == Severity::Error; });
        histograms = histograms || (ds.mode && *ds.mode != DataMode::List);
    }
    info.notes.emplace_back("read_table/export return raw DATA values: not compensated, not scaled "
                            "by $PnE/$PnG/$TIMESTEP; $DATATYPE/I/ values are masked per $PnR");
    if (f.data_sets.size() >= 2) {
        info.notes.push_back(fmt::format("{} data sets chained by $NEXTDATA; each is one table",
                                         f.data_sets.size()));
    }
    if (errors) info.notes.emplace_back("structural problems found (e.g. truncation); run `check`");
    if (std::any_of(info.tables.begin(), info.tables.end(),
                    [](const auto& t) { return t.extra.count("acquisition_start") != 0; })) {
        info.notes.emplace_back("acquisition_start/acquisition_end are local clock times from "
                                "$DATE/$BTIM/$ETIM; FCS records no time zone, so they carry no "
                                "zone designator");
    }
    if (histograms) {
        info.notes.emplace_back(
            "histogram-mode data sets ($MODE C/U) are described but not decoded");
    }
    return info;
}

core::Result<JsonValue> FcsFileDataset::vendor() const {
    json::Array sets;
    for (const auto& ds : file().data_sets) {
        json::Object o;
        o.push_back("index", ds.index);
        o.push_back("offset", ds.start);
        o.push_back("version", ds.header.version);
        o.push_back("delimiter", delimiter_text(ds.delimiter));
        json::Object header;
        header.push_back("text", pair_array(ds.header.text_begin, ds.header.text_end));
        header.push_back("data", pair_array(ds.header.data_begin, ds.header.data_end));
        header.push_back("analysis", pair_array(ds.header.analysis_begin, ds.header.analysis_end));
        json::Array other;
        for (const auto& [b, e] : ds.header.others)
            other.push_back(pair_array(b, e));
        header.push_back("other", std::move(other));
        o.push_back("header", std::move(header));
        o.push_back("text", keywords_object(ds.keywords));
        auto segment_object = [](const std::optional<file::KeywordSegment>& s) -> JsonValue {
            if (!s || !s->keywords) return nullptr;
            return keywords_object(*s->keywords);
        };
        o.push_back("supplemental_text", segment_object(ds.supplemental));
        o.push_back("analysis", segment_object(ds.analysis));
        sets.push_back(std::move(o));
    }
    json::Object root;
    root.push_back("data_sets", std::move(sets));
    return JsonValue(std::move(root));
}

core::ProvenanceMap FcsFileDataset::provenance() const {
    using core::EvidenceKind;
    constexpr auto S = EvidenceKind::Spec;
    constexpr auto I = EvidenceKind::Inferred;
    static const std::pair<const char*, EvidenceKind> kEntries[] = {
        {"format_version", S},
        {"tables[].columns[].dtype", S},
        {"tables[].columns[].extra", S},
        {"tables[].columns[].extra.channel_kind", I},
        {"tables[].columns[].extra.laser", I},
        {"tables[].columns[].extra.marker", I},
        {"tables[].columns[].extra.measure", I},
        {"tables[].columns[].extra.metal_tag", I},
        {"tables[].columns[].label", S},
        {"tables[].columns[].name", S},
        {"tables[].columns[].range", S},
        {"tables[].extra.acquisition_date", S},
        {"tables[].extra.acquisition_end", S},
        {"tables[].extra.acquisition_start", S},
        {"tables[].extra.analysis_segment", S},
        {"tables[].extra.byte_order", S},
        {"tables[].extra.datatype", S},
        {"tables[].extra.experimenter", S},
        {"tables[].extra.instrument", S},
        {"tables[].extra.instrument.manufacturer", I},
        {"tables[].extra.mode", S},
        {"tables[].extra.operator", S},
        {"tables[].extra.platform", I},
        {"tables[].extra.software", I},
        {"tables[].extra.source", S},
        {"tables[].extra.spillover", S},
        {"tables[].extra.spillover[keyword=SPILL]", I},
        {"tables[].extra.supplemental_text", S},
        {"tables[].extra.system", S},
        {"tables[].extra.timestep_s", S},
        {"tables[].extra.trigger", S},
        {"tables[].extra.vendor_keywords", I},
        {"tables[].extra.volume_nl", S},
        {"tables[].name", S},
        {"tables[].row_count", S},
    };
    core::ProvenanceMap map;
    for (const auto& [path, kind] : kEntries)
        map.emplace(path, kind);
    return map;
}

core::Result<std::vector<core::LsEntry>> FcsFileDataset::entries() const {
    std::vector<core::LsEntry> out;
    const auto& f = file();
    for (const auto& ds : f.data_sets) {
        const auto i = ds.index;
        json::Object header;
        header.push_back("version", ds.header.version);
        header.push_back("other_segments", static_cast<std::uint64_t>(ds.header.others.size()));
        out.push_back(
            segment_entry("HEADER", ds.start, ds.header.others_end, i, std::move(header)));
        json::Object text;
        text.push_back("delimiter", delimiter_text(ds.delimiter));
        text.push_back("keywords", static_cast<std::uint64_t>(ds.keywords.entries().size()));
        out.push_back(segment_entry(
            "TEXT", ds.text_begin, inclusive_size(ds.text_begin, ds.text_end), i, std::move(text)));
        auto keyword_segment = [&](const char* name, const file::KeywordSegment& s) {
            json::Object details;
            details.push_back("keywords", segment_keywords(s));
            details.push_back("note", segment_note(s));
            out.push_back(segment_entry(name, s.begin, inclusive_size(s.begin, s.end), i,
                                        std::move(details)));
        };
        if (ds.supplemental) keyword_segment("STEXT", *ds.supplemental);
        if (ds.data) {
            json::Object details;
            details.push_back("offsets_from", !ds.data_source ? JsonValue(nullptr)
                                              : *ds.data_source == file::DataOffsetSource::Text
                                                  ? JsonValue("text")
                                                  : JsonValue("header"));
            details.push_back("events", ds.tot ? JsonValue(*ds.tot) : JsonValue(nullptr));
            details.push_back("parameters", static_cast<std::uint64_t>(ds.parameters.size()));
            const auto width = file::event_size(ds);
            details.push_back("event_width_bytes", width ? JsonValue(*width) : JsonValue(nullptr));
            details.push_back(
                "datatype", ds.datatype
                                ? JsonValue(std::string(1, keywords::datatype_letter(*ds.datatype)))
                                : JsonValue(nullptr));
            details.push_back("byte_order",
                              ds.byte_order
                                  ? JsonValue(std::string(byte_order_text(*ds.byte_order)))
                                  : JsonValue(nullptr));
            out.push_back(segment_entry("DATA", ds.data->first,
                                        inclusive_size(ds.data->first, ds.data->second), i,
                                        std::move(details)));
        }
        if (ds.analysis) keyword_segment("ANALYSIS", *ds.analysis);
        for (std::size_t k = 0; k < ds.header.others.size(); ++k) {
            const auto [b, e] = ds.header.others[k];
            const auto ab = core::checked_add(ds.start, b);
            if (!ab || !core::checked_add(ds.start, e)) continue;
            out.push_back(segment_entry(fmt::format("OTHER{}", k + 1), *ab, inclusive_size(b, e), i,
                                        json::Object{}));
        }
        const auto end = file::data_set_end(ds);
        if (end < UINT64_MAX - 9 && end + 9 <= f.file_len) {
            out.push_back(segment_entry("CRC", end + 1, 8, i, json::Object{}));
        }
    }
    return out;
}

core::Result<core::Plane> FcsFileDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return tl::unexpected(plane_refusal());
}

core::Result<core::Plane> FcsFileDataset::read_plane_level(std::uint32_t image,
                                                           core::PlaneIndex plane,
                                                           std::uint32_t level) const {
    if (level == 0) return read_plane(image, plane);
    return core::Dataset::read_plane_level(image, plane, level);
}

core::Result<core::CheckReport> FcsFileDataset::check() const {
    const auto& f = file();
    core::CheckReport report;
    report.path = parsed_.name;
    report.format = "fcs";
    report.checks_performed = {
        "HEADER of every data set: FCS version identifier and ASCII segment offsets",
        "primary TEXT: delimiter, keyword-value syntax, escaped delimiters, duplicate keywords",
        "required keywords present ($BYTEORD, $DATATYPE, $MODE, $PAR, $TOT, $PnB, $PnN, $PnR, "
        "$PnE; segment keywords for 3.x)",
        "$PnB consistent with $DATATYPE; $PnN unique",
        "DATA offsets: HEADER vs $BEGINDATA/$ENDDATA, and DATA length == $TOT \u00D7 event width",
        "every segment (TEXT, supplemental TEXT, DATA, ANALYSIS) lies inside the file; $NEXTDATA "
        "chain",
        "CRC field after the last segment, verified when one is stored",
    };
    for (const auto& ds : f.data_sets) {
        for (auto finding : ds.findings) {
            finding.message = with_prefix(f, ds.index, std::move(finding.message));
            report.push(std::move(finding));
        }
    }
    for (const auto& finding : f.findings)
        report.push(finding);
    for (const auto& ds : f.data_sets) {
        const auto p = core::saturating_add(file::data_set_end(ds), 1);
        if (p > f.file_len || f.file_len - p < 8) continue;
        TW_TRY(source, input());
        TW_TRY(field, file::read_range(*source, parsed_.name, p, 8, f.file_len));
        const std::string decoded =
            core::source::lossy_utf8({reinterpret_cast<const char*>(field.data()), field.size()});
        const auto text = core::text::trim_white_space(decoded);
        const auto stored = core::parse_integer<std::uint32_t>(text, {.plus_sign = false});
        if (!stored) continue;
        const auto prefix = with_prefix(f, ds.index, "");
        if (*stored == 0) {
            report.push(Finding{
                Severity::Info, "crc_not_computed",
                fmt::format("{}CRC field is 00000000 (the writer did not compute one)", prefix),
                p});
            continue;
        }
        Crc16Pair crc;
        constexpr std::uint64_t kPiece = 1 << 20;
        for (std::uint64_t at = ds.start; at < p; at += kPiece) {
            TW_TRY(piece, file::read_range(*source, parsed_.name, at, std::min(kPiece, p - at),
                                           f.file_len));
            crc.update(piece);
        }
        auto swapped = [](std::uint16_t v) {
            return static_cast<std::uint16_t>((v >> 8) | (v << 8));
        };
        const auto s = *stored;
        if (s == crc.from_1d0f || s == swapped(crc.from_1d0f)) {
            report.push(Finding{
                Severity::Info, "crc_ok",
                fmt::format(
                    "{}stored CRC {} matches (CRC-16/CCITT from 0x1D0F, as writers store it)",
                    prefix, s),
                p});
        } else if (s == crc.reflected || s == swapped(crc.reflected)) {
            report.push(Finding{
                Severity::Info, "crc_ok",
                fmt::format("{}stored CRC {} matches (CRC-16/CCITT bit-reflected from 0, as "
                            "the standard describes it)",
                            prefix, s),
                p});
        } else {
            report.push(Finding{
                Severity::Warning, "crc_mismatch",
                fmt::format("{}stored CRC {} matches neither form computed ({}: CRC-16/CCITT "
                            "from 0x1D0F, which every writer seen uses; {}: bit-reflected "
                            "from 0, as the standard describes it): the data set may be "
                            "damaged, or the writer uses another CRC",
                            prefix, s, crc.from_1d0f, crc.reflected),
                p});
        }
    }
    if (!f.data_sets.empty() &&
        std::all_of(f.data_sets.begin(), f.data_sets.end(),
                    [](const auto& ds) { return ds.tot == std::uint64_t{0}; })) {
        report.push(
            Finding{Severity::Warning, "no_events", "no data set holds any events", std::nullopt});
    }
    return report;
}

core::Result<core::CheckReport> FcsFileDataset::check_structure() const {
    return check();
}

core::Result<core::TableSlice> FcsFileDataset::read_table(std::uint32_t table,
                                                          std::uint64_t first_row,
                                                          std::uint64_t max_rows) const {
    // The input opens on the first read that needs it: refusals and empty windows read nothing.
    TW_TRY(plan, plan_rows(file(), table, first_row, max_rows));
    if (plan.rows == 0) {
        return core::TableSlice{table, first_row,
                                std::vector<std::vector<double>>(plan.data_set->parameters.size())};
    }
    TW_TRY(source, input());
    return dataset::read_table(file(), *source, parsed_.name, table, first_row, max_rows,
                               &free_format_);
}

std::optional<core::Result<core::TableBlock>>
FcsFileDataset::read_table_block(std::uint32_t table, std::uint64_t first_row,
                                 std::uint64_t max_rows) const {
    auto plan = plan_rows(file(), table, first_row, max_rows);
    if (!plan) return core::Result<core::TableBlock>(tl::unexpected(std::move(plan.error())));
    if (plan->rows == 0) {
        return core::Result<core::TableBlock>(
            core::TableBlock{0, plan->data_set->parameters.size(), {}});
    }
    auto source = input();
    if (!source) return core::Result<core::TableBlock>(tl::unexpected(std::move(source.error())));
    return dataset::read_table_block(file(), **source, parsed_.name, table, first_row, max_rows,
                                     &free_format_);
}

std::optional<core::Assurance> FcsFileDataset::assurance() const {
    return core::assurance::dataset_assurance(*this);
}

} // namespace tarnwhistle::fcs::dataset
