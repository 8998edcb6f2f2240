#include "plate/dataset.hpp"

#include "core/assurance/inputs.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/saturating.hpp"

namespace tarnwhistle::plate::dataset {

namespace json = core::json;

namespace {

std::optional<std::string_view> display_name(PlateDialect d) {
    switch (d) {
    case PlateDialect::Gen5:
        return "Gen5";
    case PlateDialect::SoftmaxPro:
        return "SoftMax Pro";
    case PlateDialect::BmgMars:
        return "MARS";
    case PlateDialect::BmgSmartControl:
        return "SMART Control";
    case PlateDialect::Envision:
        return "EnVision Workstation";
    case PlateDialect::Kaleido:
        return "Kaleido";
    case PlateDialect::TecanIControl:
        return "i-control";
    case PlateDialect::TecanMagellan:
        return "Magellan";
    case PlateDialect::Skanit:
        return "SkanIt";
    case PlateDialect::Generic:
        break;
    }
    return std::nullopt;
}

std::string dialect_note(PlateDialect d) {
    std::string columns;
    for (const std::string_view c : kColumns) {
        if (!columns.empty()) columns += ',';
        columns += c;
    }
    const auto name = display_name(d);
    return fmt::format("export dialect `{}`{}; each plate read is one long-form table ({})",
                       dialect_id(d), name ? fmt::format(" ({})", *name) : "", columns);
}

} // namespace

core::Result<core::FileInfo> PlateDataset::info() const {
    const PlateExport& e = file_.export_;
    core::FileInfo info;
    info.path = file_.name;
    info.size_bytes = file_.size;
    info.format = descriptor();
    info.format_version = e.software_version;
    for (std::size_t i = 0; i < e.plates.size(); ++i) {
        info.tables.push_back(table_info(e, e.plates[i], static_cast<std::uint32_t>(i)));
    }
    info.notes.push_back(dialect_note(e.dialect));
    info.notes.insert(info.notes.end(), e.notes.begin(), e.notes.end());
    const bool calculated = std::any_of(e.plates.begin(), e.plates.end(), [](const ExportPlate& p) {
        return std::any_of(p.reads.begin(), p.reads.end(),
                           [](const PlateRead& r) { return r.calculated; });
    });
    if (calculated) {
        info.notes.emplace_back("reads marked `calculated` hold values the vendor software derived "
                                "(blank correction, ratios, normalizations), not raw reads");
    }
    return info;
}

core::Result<core::JsonValue> PlateDataset::vendor() const {
    const PlateExport& e = file_.export_;
    // A repeated name gets the first free " (n)" from 2 on. The keys taken and, per name, the
    // numbers already tried are remembered: a head of thousands of repeats stays linear.
    json::Object head;
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::uint64_t> next_number;
    for (const auto& [name, value] : e.metadata) {
        std::string key = name;
        if (taken.contains(key)) {
            std::uint64_t& n = next_number.try_emplace(name, 2).first->second;
            do
                key = fmt::format("{} ({})", name, n++);
            while (taken.contains(key));
        }
        taken.insert(key);
        head.push_back(std::move(key), value);
    }
    json::Object sections;
    for (const auto& [key, value] : e.extra)
        sections.push_back(key, value);
    json::Object o;
    o.push_back("export", dialect_id(e.dialect));
    o.push_back("container", container_json(e.origin));
    o.push_back("head", std::move(head));
    o.push_back("sections", std::move(sections));
    return core::JsonValue(std::move(o));
}

core::ProvenanceMap PlateDataset::provenance() const {
    using core::EvidenceKind;
    const EvidenceKind inferred = EvidenceKind::Inferred, prior = EvidenceKind::PriorArt;
    return {{"tables[].columns", inferred},
            {"tables[].extra.export", inferred},
            {"tables[].extra.instrument", prior},
            {"tables[].extra.software_version", prior},
            {"tables[].extra.protocol", prior},
            {"tables[].extra.plate", prior},
            {"tables[].extra.barcode", prior},
            {"tables[].extra.plate_type", inferred},
            {"tables[].extra.plate_well_count", inferred},
            {"tables[].extra.read_type", prior},
            {"tables[].extra.reads[].mode", prior},
            {"tables[].extra.reads[].wavelength_nm", prior},
            {"tables[].extra.reads[].excitation_nm", prior},
            {"tables[].extra.reads[].emission_nm", prior},
            {"tables[].extra.reads[].calculated", inferred},
            {"tables[].extra.reads[].origin", inferred},
            {"tables[].extra.reads[].formula", inferred},
            {"tables[].extra.temperature_c", inferred},
            {"tables[].extra.acquired_at", inferred},
            {"tables[].extra.layout", inferred},
            {"tables[].extra.non_numeric", inferred}};
}

core::Result<std::vector<core::LsEntry>> PlateDataset::entries() const {
    const PlateExport& e = file_.export_;
    std::vector<core::LsEntry> out;
    for (std::size_t i = 0; i < e.plates.size(); ++i) {
        const ExportPlate& p = e.plates[i];
        json::Object details;
        details.push_back("table", std::uint64_t{i});
        details.push_back("plate", p.plate);
        details.push_back("sheet", p.sheet ? core::JsonValue(*p.sheet) : core::JsonValue(nullptr));
        details.push_back("line",
                          p.header_row ? core::JsonValue(*p.header_row) : core::JsonValue(nullptr));
        details.push_back("reads", std::uint64_t{p.reads.size()});
        details.push_back("wells", model::wells_measured(p.values));
        details.push_back("geometry",
                          fmt::format("{}x{} (A1..{}{})", p.rows, p.columns,
                                      model::row_letters(p.rows == 0 ? 0 : p.rows - 1), p.columns));
        out.push_back(
            {"table", p.name, std::nullopt, p.values.size(), std::nullopt, std::move(details)});
        // One pass over the values counts every read: an export of thousands of reads must not
        // walk its values once per read.
        std::vector<std::uint64_t> per_read(p.reads.size(), 0);
        for (const PlateValue& v : p.values)
            if (v.read < per_read.size()) ++per_read[v.read];
        for (std::size_t r = 0; r < p.reads.size(); ++r) {
            core::JsonValue d = read_json(p.reads[r], r);
            d.as_object()->push_back("table", std::uint64_t{i});
            out.push_back({p.reads[r].calculated ? "calculated-read" : "read", p.reads[r].label,
                           std::nullopt, per_read[r], std::nullopt, std::move(d)});
        }
    }
    for (const auto& [key, value] : e.extra) {
        std::optional<std::uint64_t> size;
        if (const auto* a = value.as_array()) size = a->size();
        out.push_back({"section", key, std::nullopt, size, std::nullopt, std::nullopt});
    }
    return out;
}

core::Result<core::Plane> PlateDataset::read_plane(std::uint32_t, core::PlaneIndex) const {
    return tl::unexpected(core::error::unsupported_error(
        "image planes",
        "Plate-reader exports hold well values, not images: use `tarnwhistle export FILE --format "
        "csv` (or `--format asm`) or the tarnwhistle_table MCP tool.",
        "plate"));
}

core::Result<core::CheckReport> PlateDataset::check() const {
    return check_export(file_.name, file_.export_);
}

core::Result<core::CheckReport> PlateDataset::check_structure() const {
    return check();
}

core::Result<core::TableSlice> PlateDataset::read_table(std::uint32_t table,
                                                        std::uint64_t first_row,
                                                        std::uint64_t max_rows) const {
    const auto& plates = file_.export_.plates;
    if (table >= plates.size()) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("table index {} out of range (0..{})", table, plates.size())));
    }
    const ExportPlate& plate = plates[table];
    const std::uint64_t n = plate.values.size();
    if (first_row > n) {
        return tl::unexpected(core::error::usage_error(
            fmt::format("first row {} is past the last row ({} rows)", first_row, n)));
    }
    const std::uint64_t end =
        std::min(n, max_rows > UINT64_MAX - first_row ? UINT64_MAX : first_row + max_rows);
    core::TableSlice slice;
    slice.table = table;
    slice.first_row = first_row;
    slice.columns.assign(kColumns.size(), {});
    for (auto& c : slice.columns)
        c.reserve(static_cast<std::size_t>(end - first_row));
    for (std::uint64_t i = first_row; i < end; ++i) {
        const auto row = row_values(plate, plate.values[static_cast<std::size_t>(i)]);
        for (std::size_t c = 0; c < row.size(); ++c)
            slice.columns[c].push_back(row[c]);
    }
    return slice;
}

core::VariantFeatures PlateDataset::variant_features() const {
    return export_features(file_.export_);
}

std::optional<core::Assurance> PlateDataset::assurance() const {
    // The common routine unless the format was given another one (tests do).
    if (!assurance_) return core::assurance::dataset_assurance(*this);
    return assurance_(*this);
}

} // namespace tarnwhistle::plate::dataset
