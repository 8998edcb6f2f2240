#include <algorithm>
#include <array>

#include "core/source/local_fs.hpp"
#include "core/source/paths.hpp"
#include "fcs/dataset.hpp"
#include "fcs/summarise_variant.hpp"

namespace tarnwhistle::fcs::dataset {

using core::DetectConfidence;
using core::FormatMatch;
using core::OutputKind;
using core::VariantKind;

namespace {

constexpr std::array<core::CorpusRow, 61> kCorpusRows{{
    {"2.0", 10, 5, 10, VariantKind::FormatVersion},
    {"3.0", 39, 25, 39, VariantKind::FormatVersion},
    {"3.1", 21, 11, 21, VariantKind::FormatVersion},
    {"3.2", 1, 1, 1, VariantKind::FormatVersion},
    {"4486520 Attune NxT Acoustic Focusing Cytometer (Lasers: BVYX)", 2, 2, 2,
     VariantKind::Instrument},
    {"4486521 Attune NxT Acoustic Focusing Cytometer (Lasers: BRVY)", 1, 1, 1,
     VariantKind::Instrument},
    {"Apogee A60-Micro", 1, 1, 1, VariantKind::Instrument},
    {"Aurora", 3, 2, 3, VariantKind::Instrument},
    {"BD Accuri C6", 1, 1, 1, VariantKind::Instrument},
    {"BD Accuri C6 Plus", 1, 1, 1, VariantKind::Instrument},
    {"BD FACSLyric", 1, 1, 1, VariantKind::Instrument},
    {"BD FACSVerse", 1, 1, 1, VariantKind::Instrument},
    {"BeamCyte", 1, 1, 1, VariantKind::Instrument},
    {"Cube_15", 1, 1, 1, VariantKind::Instrument},
    {"Cytek xP5: NCSU CORE  xP5 Facscan", 1, 1, 1, VariantKind::Instrument},
    {"CytoFLEX", 4, 4, 4, VariantKind::Instrument},
    {"Cytomics FC 500", 1, 1, 1, VariantKind::Instrument},
    {"DVSSCIENCES-FLUIDIGM-CYTOF-7.0.8493", 1, 1, 1, VariantKind::Instrument},
    {"FACSAriaII", 2, 2, 2, VariantKind::Instrument},
    {"FACSAriaIII", 1, 1, 1, VariantKind::Instrument},
    {"FACSCalibur", 3, 3, 3, VariantKind::Instrument},
    {"FACSCantoII", 2, 1, 2, VariantKind::Instrument},
    {"FACSCelesta", 1, 1, 1, VariantKind::Instrument},
    {"FACSDiscover S8", 1, 1, 1, VariantKind::Instrument},
    {"FACScan", 1, 1, 1, VariantKind::Instrument},
    {"Gallios", 1, 1, 1, VariantKind::Instrument},
    {"Guava Mini2, InCyte 3.4", 1, 1, 1, VariantKind::Instrument},
    {"Guava Muse, Viacount 1.8", 1, 1, 1, VariantKind::Instrument},
    {"LE-ID7000C", 1, 1, 1, VariantKind::Instrument},
    {"LE-MA900FP", 1, 1, 1, VariantKind::Instrument},
    {"LE-SH800SZFCPL", 1, 1, 1, VariantKind::Instrument},
    {"LSRFortessa", 4, 3, 4, VariantKind::Instrument},
    {"LSRII", 9, 3, 9, VariantKind::Instrument},
    {"MACSQuant", 5, 1, 5, VariantKind::Instrument},
    {"MACSQuant VYB,2.5.1345.9863", 1, 1, 1, VariantKind::Instrument},
    {"Main Aria (FACSAria)", 1, 1, 1, VariantKind::Instrument},
    {"MoFlo", 1, 1, 1, VariantKind::Instrument},
    {"Navios", 2, 2, 2, VariantKind::Instrument},
    {"NovoCyte", 1, 1, 1, VariantKind::Instrument},
    {"S1400EXi", 3, 1, 3, VariantKind::Instrument},
    {"S3", 1, 1, 1, VariantKind::Instrument},
    {"SA3800", 1, 1, 1, VariantKind::Instrument},
    {"partec PAS", 1, 1, 1, VariantKind::Instrument},
    {"$MODE L", 71, 36, 71, VariantKind::Layout},
    {"chained data sets ($NEXTDATA)", 3, 3, 3, VariantKind::Layout},
    {"$DATATYPE F", 53, 31, 53, VariantKind::SampleLayout},
    {"$DATATYPE I", 18, 8, 18, VariantKind::SampleLayout},
    {"big-endian", 30, 18, 30, VariantKind::SampleLayout},
    {"little-endian", 41, 21, 41, VariantKind::SampleLayout},
    {"BD FACSuite", 2, 2, 2, VariantKind::Writer},
    {"CELLQuest\u00AA", 3, 2, 3, VariantKind::Writer},
    {"CellQuest Pro\u00AA", 1, 1, 1, VariantKind::Writer},
    {"FlowJoCollectorsEdition", 1, 1, 1, VariantKind::Writer},
    {"LYSYS", 1, 1, 1, VariantKind::Writer},
    {"bd-facsdiva", 18, 11, 18, VariantKind::Writer},
    {"bd-spectral", 1, 1, 1, VariantKind::Writer},
    {"beckman-cytoflex", 4, 4, 4, VariantKind::Writer},
    {"cytek-spectral", 3, 2, 3, VariantKind::Writer},
    {"mass-cytometry", 1, 1, 1, VariantKind::Writer},
    {"sony-sorter", 2, 2, 2, VariantKind::Writer},
    {"sony-spectral", 2, 2, 2, VariantKind::Writer},
}};

constexpr core::FormatSpec kSpec{"fcs", kCorpusRows, &summarise_variant, 0,
                                 core::ReaderConfidence::High};

bool has_identifier(std::span<const std::uint8_t> h) {
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    return h.size() >= 6 && h[0] == 'F' && h[1] == 'C' && h[2] == 'S' && digit(h[3]) &&
           h[4] == '.' && digit(h[5]);
}

class FcsFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return format_info(); }

    std::optional<FormatMatch> sniff(std::span<const std::uint8_t> head,
                                     std::string_view name) const override {
        if (has_identifier(head)) {
            const std::string version(reinterpret_cast<const char*>(head.data()), 6);
            if (version == "FCS2.0" || version == "FCS3.0" || version == "FCS3.1" ||
                version == "FCS3.2") {
                return FormatMatch{"fcs", DetectConfidence::Definite, std::nullopt};
            }
            return FormatMatch{"fcs", DetectConfidence::Definite,
                               "version identifier " + version + " is not supported yet"};
        }
        if (!core::source::has_extension(name, {"fcs", "lmd"})) return std::nullopt;
        const bool starts_fcs =
            head.size() >= 3 && head[0] == 'F' && head[1] == 'C' && head[2] == 'S';
        if (head.size() < 58 || starts_fcs) {
            return FormatMatch{"fcs", DetectConfidence::ExtensionOnly,
                               "FCS extension but no `FCS` version identifier at byte 0"};
        }
        return std::nullopt;
    }

    core::Result<core::DatasetPtr> open_path(const std::string& path) const override {
        TW_TRY(parsed, file::parse_path(path));
        return core::DatasetPtr(std::make_unique<FcsFileDataset>(std::move(parsed)));
    }

    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(parsed, file::parse_request(request));
        return core::DatasetPtr(std::make_unique<FcsFileDataset>(std::move(parsed)));
    }

    const core::FormatSpec* spec() const override { return &kSpec; }
};

} // namespace

core::FormatDescriptor format_info() {
    core::FormatDescriptor d;
    d.id = "fcs";
    d.name = "FCS (Flow Cytometry Standard)";
    d.vendor = "ISAC open standard (all cytometer vendors)";
    d.extensions = {"fcs", "lmd"};
    d.family = "flow-cytometry";
    d.can_read = true;
    d.can_write = false;
    d.confidence = core::ReaderConfidence::High;
    d.known_gaps = {
        "Histogram data sets ($MODE C/U, deprecated in FCS 3.1) are described but not decoded",
        "Integer fields that are not a whole number of bytes (bit-packed $PnB) are not decoded",
        "$BYTEORD permutations other than 1,2,3,4 and 4,3,2,1 are not decoded",
        "read_table/export return raw values; `table --compensate/--transform` and `analyze gate` "
        "apply scale conversion, spillover, transforms and gates",
        "FlowJo workspaces: transforms other than linear, log, logicle, biex and ArcSinh, derived "
        "parameters and non-OLS spectral unmixing are reported as unsupported",
        "FCS 1.0 and FCS 4.0 files are detected but not read",
    };
    return d;
}

core::FormatPtr fcs_format() {
    return std::make_shared<FcsFormat>();
}

} // namespace tarnwhistle::fcs::dataset
