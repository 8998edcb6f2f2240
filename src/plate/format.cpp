#include "plate/format.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/source/local_fs.hpp"
#include "core/source/paths.hpp"
#include "plate/dataset.hpp"
#include "plate/identify.hpp"
#include "plate/open.hpp"
#include "plate/text.hpp"

namespace tarnwhistle::plate {

using core::DetectConfidence;
using core::FormatMatch;
using core::VariantKind;

namespace {

constexpr std::array<core::CorpusRow, 71> kCorpusRows{{
    {"absorbance", 39, 15, 40, VariantKind::Acquisition},
    {"endpoint read", 47, 14, 50, VariantKind::Acquisition},
    {"fluorescence", 23, 10, 26, VariantKind::Acquisition},
    {"kinetic read", 19, 12, 21, VariantKind::Acquisition},
    {"luminescence", 11, 6, 12, VariantKind::Acquisition},
    {"spectrum read", 5, 4, 5, VariantKind::Acquisition},
    {"unknown", 1, 0, 3, VariantKind::Acquisition},
    {"tables[].extra.reads[].mode by detector code", 7, 4, 7, VariantKind::Derivation},
    {"tables[].extra.reads[].mode by label keywords", 1, 1, 13, VariantKind::Derivation},
    {"tables[].extra.reads[].mode by read settings", 1, 1, 1, VariantKind::Derivation},
    {"tables[].extra.reads[].wavelength_nm by label keywords", 0, 0, 2, VariantKind::Derivation},
    {"bmg-mars", 11, 6, 11, VariantKind::Dialect},
    {"bmg-smart-control", 3, 2, 3, VariantKind::Dialect},
    {"envision", 7, 4, 7, VariantKind::Dialect},
    {"gen5", 18, 6, 20, VariantKind::Dialect},
    {"generic", 2, 0, 2, VariantKind::Dialect},
    {"kaleido", 1, 1, 1, VariantKind::Dialect},
    {"skanit", 2, 1, 2, VariantKind::Dialect},
    {"softmax-pro", 16, 5, 17, VariantKind::Dialect},
    {"tecan-i-control", 9, 6, 11, VariantKind::Dialect},
    {"tecan-magellan", 2, 1, 2, VariantKind::Dialect},
    {"experiment.acquisition.started_at", 21, 1, 62, VariantKind::Field},
    {"experiment.instrument.model", 19, 8, 61, VariantKind::Field},
    {"tables[].extra.reads[].mode", 58, 21, 74, VariantKind::Field},
    {"CLARIOstar", 9, 6, 9, VariantKind::Instrument},
    {"Cytation3", 0, 0, 1, VariantKind::Instrument},
    {"Cytation5", 2, 1, 2, VariantKind::Instrument},
    {"EnVision", 7, 4, 7, VariantKind::Instrument},
    {"Example Device", 1, 1, 1, VariantKind::Instrument},
    {"Generic Reader", 1, 1, 1, VariantKind::Instrument},
    {"PHERAstar", 3, 1, 3, VariantKind::Instrument},
    {"SPECTRAmax 340PC", 1, 1, 1, VariantKind::Instrument},
    {"SPECTRAmax M2e", 1, 1, 1, VariantKind::Instrument},
    {"SPECTRAmax M5", 2, 1, 2, VariantKind::Instrument},
    {"Spark", 2, 1, 4, VariantKind::Instrument},
    {"SpectraMax ABS", 2, 1, 2, VariantKind::Instrument},
    {"SpectraMax M3", 6, 1, 6, VariantKind::Instrument},
    {"SpectraMax M5", 0, 0, 1, VariantKind::Instrument},
    {"Synergy H1", 8, 3, 9, VariantKind::Instrument},
    {"Synergy HT", 1, 1, 1, VariantKind::Instrument},
    {"Synergy HTX", 1, 1, 1, VariantKind::Instrument},
    {"ULTRA", 1, 1, 1, VariantKind::Instrument},
    {"Varioskan LUX", 1, 1, 1, VariantKind::Instrument},
    {"infinite 200Pro", 7, 5, 7, VariantKind::Instrument},
    {"container gen5-experiment", 7, 4, 9, VariantKind::Layout},
    {"container softmax-pro-5-document", 4, 2, 4, VariantKind::Layout},
    {"container softmax-pro-document", 8, 2, 9, VariantKind::Layout},
    {"container text (comma)", 21, 9, 21, VariantKind::Layout},
    {"container text (semicolon)", 2, 2, 2, VariantKind::Layout},
    {"container text (tab)", 16, 3, 16, VariantKind::Layout},
    {"container xlsx", 13, 6, 15, VariantKind::Layout},
    {"export format PlateFormat", 3, 1, 3, VariantKind::Layout},
    {"export format TimeFormat", 1, 1, 1, VariantKind::Layout},
    {"EnVision Workstation", 7, 4, 7, VariantKind::Writer},
    {"Gen5", 18, 6, 20, VariantKind::Writer},
    {"Kaleido", 1, 1, 1, VariantKind::Writer},
    {"MARS", 11, 6, 11, VariantKind::Writer},
    {"Magellan", 2, 1, 2, VariantKind::Writer},
    {"SMART Control", 3, 2, 3, VariantKind::Writer},
    {"SkanIt", 2, 1, 2, VariantKind::Writer},
    {"SoftMax Pro", 16, 5, 17, VariantKind::Writer},
    {"i-control", 9, 6, 11, VariantKind::Writer},
    {"EnVision Workstation 1", 7, 4, 7, VariantKind::WriterVersion},
    {"Gen5 1", 3, 1, 3, VariantKind::WriterVersion},
    {"Gen5 2", 1, 1, 2, VariantKind::WriterVersion},
    {"Gen5 3", 12, 4, 13, VariantKind::WriterVersion},
    {"Kaleido 2", 1, 1, 1, VariantKind::WriterVersion},
    {"SkanIt 7", 1, 1, 1, VariantKind::WriterVersion},
    {"SoftMax Pro 5", 4, 2, 4, VariantKind::WriterVersion},
    {"i-control 1", 3, 3, 3, VariantKind::WriterVersion},
    {"i-control 2", 6, 3, 8, VariantKind::WriterVersion},
}};

constexpr core::FormatSpec kSpec{"plate", kCorpusRows, &dataset::summarise, 2,
                                 core::ReaderConfidence::Medium};

bool begins_with(std::span<const std::uint8_t> head, std::initializer_list<std::uint8_t> sig) {
    return head.size() >= sig.size() && std::equal(sig.begin(), sig.end(), head.begin());
}

FormatMatch match(DetectConfidence confidence, std::string note) {
    return {"plate", confidence, std::move(note)};
}

bool holds(std::span<const std::uint8_t> bytes, std::string_view text) {
    if (bytes.size() < text.size()) return false;
    for (std::size_t i = 0; i + text.size() <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, text.data(), text.size()) == 0) return true;
    }
    return false;
}

class PlateReaderFormat final : public core::Format {
public:
    explicit PlateReaderFormat(core::AssuranceBuilder assurance)
        : assurance_(std::move(assurance)) {}

    core::FormatDescriptor info() const override { return dataset::descriptor(); }

    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view name) const override {
        return detect_plate(head, name);
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(file, read_export(request));
        return std::make_unique<dataset::PlateDataset>(std::move(file), assurance_);
    }

    const core::FormatSpec* spec() const override { return &kSpec; }

private:
    core::AssuranceBuilder assurance_;
};

} // namespace

std::optional<FormatMatch> detect_plate(std::span<const std::uint8_t> head, std::string_view name) {
    using core::source::has_extension;
    const bool document_extension = has_extension(name, {"pda", "sda"});
    if (head.size() >= 16 && head[0] == 0x0B &&
        std::memcmp(head.data() + 1, "Binary File", 11) == 0 && head[12] == 1 && head[13] == 0 &&
        head[14] == 0 && head[15] == 0) {
        if (holds(head.first(std::min<std::size_t>(head.size(), 512)), "ProtocolAndData") ||
            document_extension) {
            return match(DetectConfidence::Definite, "SoftMax Pro 6/7 binary document");
        }
    }
    const std::initializer_list<std::uint8_t> kCompound{0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};
    if (has_extension(name, {"xpt"}) && begins_with(head, kCompound)) {
        return match(DetectConfidence::Definite, "Gen5 experiment file (compound file)");
    }
    if (has_extension(name, {"prt"}) && head.size() >= 20 &&
        std::memcmp(head.data() + 3, "Gen5ExpTemplateID", 17) == 0) {
        return match(DetectConfidence::Likely,
                     "Gen5 protocol file: holds no plate data (refused on open)");
    }
    if (vendors::softmax_pda::starts_with_blocks(head)) {
        return match(DetectConfidence::Definite, "SoftMax Pro 5 binary document");
    }
    if (document_extension && std::find(head.begin(), head.end(), 0) != head.end()) {
        return match(DetectConfidence::ExtensionOnly,
                     "SoftMax Pro binary document of an unrecognised layout: refused on open");
    }
    if (head.empty()) return std::nullopt;
    if (begins_with(head, {0x50, 0x4B, 0x03, 0x04}) || begins_with(head, kCompound)) {
        if (has_extension(name, {"xlsx", "xlsm", "xls", "xlsb", "ods"})) {
            return match(
                DetectConfidence::Likely,
                "spreadsheet workbook; the exporter is identified from its sheets on open");
        }
        return std::nullopt;
    }
    const auto first = head.first(std::min<std::size_t>(head.size(), 4096));
    const auto nuls = std::count(first.begin(), first.end(), 0);
    if (nuls >= 65 && !begins_with(head, {0xFF, 0xFE}) && !begins_with(head, {0xFE, 0xFF})) {
        return std::nullopt;
    }
    if (const auto dialect = identify_text(text::decode_text(head).text)) {
        return match(DetectConfidence::Definite, fmt::format("{} export", dialect_id(*dialect)));
    }
    if (!has_extension(name, {"txt", "csv", "tsv", "tab", "asc"})) return std::nullopt;
    const auto rows = text::parse_delimited(head);
    if (rows && has_numeric_grid(rows->sheets)) {
        return match(
            DetectConfidence::Likely,
            "plate matrix (8\u00D712, 16\u00D724, \u2026) with no known exporter signature");
    }
    return std::nullopt;
}

core::FormatPtr plate_format(core::AssuranceBuilder assurance) {
    return std::make_shared<PlateReaderFormat>(std::move(assurance));
}

} // namespace tarnwhistle::plate

namespace tarnwhistle::plate::dataset {

core::FormatDescriptor descriptor() {
    core::FormatDescriptor d;
    d.id = "plate";
    d.name = "Plate-reader exports";
    d.vendor = "Agilent BioTek, Molecular Devices, BMG LABTECH, Revvity/PerkinElmer, Tecan, Thermo "
               "Fisher Scientific";
    d.extensions = {"txt", "csv",  "tsv", "tab", "asc", "xlsx", "xlsm",
                    "xls", "xlsb", "ods", "pda", "sda", "xpt",  "prt"};
    d.family = "plate-reader";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::Medium;
    d.known_gaps = {
        "SoftMax Pro binary documents: SoftMax Pro 5 .pda plate sections (absorbance, endpoint or "
        "kinetic, one wavelength, 96 wells; 4 documents from 2 labs validated value-for-value "
        "against their text exports) and SoftMax Pro 6/7 .sda endpoint plates (absorbance, "
        "fluorescence, luminescence; one wavelength; 6 documents validated) are decoded; kinetic, "
        "spectrum and well-scan sections of 6/7 documents, several wavelengths, other plate sizes "
        "and cuvette sets are refused (exit 6: export them as text)",
        "Gen5 experiment files (.xpt): endpoint and kinetic reads decoded from the plate archives "
        "(validated on Gen5 2.08, 3.04, 3.11 and 3.15 files from three labs against their "
        "exports); the detection mode comes from the read name (number, ex,em, Lum), other names "
        "are `unknown`; flagged cells (OVRFLW etc.) are NaN without their text; area scans, "
        "spectra, well scans and protocol files (.prt) are refused",
        "Gen5 area scans and multi-plate kinetic exports, SoftMax Pro well scans and fluorescence "
        "spectra are not decoded",
        "Values calculated by the vendor software are kept as `calculated` reads; curve fits and "
        "group tables are kept verbatim only (the plate-reader assays of `tarnwhistle analyze` "
        "recompute standard curves, IC50s and kinetics from the reads). SoftMax Pro 5 document "
        "templates give the layout (samples, groups, `Blank` group as blanks); SoftMax Pro "
        "text-export group tables and SoftMax Pro 6/7 group sections are not used as layouts, and "
        "document-stored reduced values are not read",
        "Day/month order of slash dates is assumed month-first when ambiguous (flagged)",
    };
    return d;
}

} // namespace tarnwhistle::plate::dataset
