// The descriptors and validation profiles of the six qPCR formats: names, vendors, extensions,
// known gaps, and the corpus rows each format's variants were validated on.

#include <array>

#include "qpcr/dataset.hpp"
#include "qpcr/formats.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace {

using core::CorpusRow;
using core::VariantKind;

// rdml
constexpr std::string_view kRdmlGaps[] = {
    "Digital PCR partitions (RDML 1.3 `partitions`, partition tables) are counted, not read",
    "Documentation, xRef, cDNA synthesis and commercial-assay elements are kept only in the vendor "
    "tree",
    "LightCycler 96 (.lc96p, or RDML with its app_data.xml/calculated_data.xml): the software's "
    "calls, replicate Cq mean/SD and exclusions are attached; an RDML cq under a call other than "
    "Positive is not a Cq, even when it is a plausible number (kept as cq_stored; the software's "
    "analyses list none for such graphs, and rdmlpython and other RDML readers report the stored "
    "number). Validated against the software's results table for 3 files (108 Cqs) and its "
    "absolute-quantification analysis in a fourth (56 Cqs, 8 Negative graphs without one); "
    "melting-peak Tm of LightCycler 96 analyses is not read",
};

constexpr std::array<CorpusRow, 11> kRdmlRows{{
    {"rdml", 9, 5, 9, VariantKind::Dialect},
    {"experiment.acquisition.started_at", 0, 0, 1, VariantKind::Field},
    {"1.0", 1, 1, 1, VariantKind::FormatVersion},
    {"1.1", 5, 2, 5, VariantKind::FormatVersion},
    {"1.2", 1, 1, 1, VariantKind::FormatVersion},
    {"1.3", 2, 2, 2, VariantKind::FormatVersion},
    {"LightCycler 96", 4, 2, 4, VariantKind::Instrument},
    {"amplification", 7, 3, 7, VariantKind::Record},
    {"melt", 6, 4, 6, VariantKind::Record},
    {"melt derivative", 6, 4, 6, VariantKind::Record},
    {"LightCycler", 4, 2, 4, VariantKind::Writer},
}};

constexpr core::FormatSpec kRdmlSpec{"rdml", kRdmlRows, &variant_summary, 0,
                                     core::ReaderConfidence::High};

// applied-biosystems-eds
constexpr std::string_view kEdsGaps[] = {
    "Raw optical images (`apldbio/sds/images/*.tiff`, `quant/*.quant`) are listed, not decoded; "
    "files that keep only images have no curves",
    "Genotyping (allelic discrimination): the vendor's calls are the table genotypes (SDS layout; "
    "codes mapped from 1000 Genomes genotypes of 4 reference samples at 2 markers of one "
    "QuantStudio 7 run); JSON-layout (Design & Analysis 2) genotyping results are not read",
    "Relative-quantification results (RQ, ΔΔCt) computed by the vendor are not parsed; `analyze "
    "qpcr --ddcq` computes them",
    "SDS/7500 layouts: the threshold comes from the analysis protocol (equal to the exported Ct "
    "Threshold in 8 StepOnePlus runs); an automatic baseline window is recovered per well from Rn "
    "− ΔRn (572 of 574 wells equal to the export) or left empty, never reported as the setting",
};

constexpr std::array<CorpusRow, 46> kEdsRows{{
    {"Comparative CT (ΔΔCT)", 1, 1, 1, VariantKind::Acquisition},
    {"Comparative Cт (ΔΔCт)", 4, 4, 4, VariantKind::Acquisition},
    {"Custom", 1, 1, 1, VariantKind::Acquisition},
    {"Genotyping", 1, 1, 1, VariantKind::Acquisition},
    {"Quantitation - Comparative Cт (ΔΔCт)", 4, 3, 4, VariantKind::Acquisition},
    {"Quantitation - Standard Curve", 11, 6, 11, VariantKind::Acquisition},
    {"Standard Curve", 3, 2, 3, VariantKind::Acquisition},
    {"chemistry OTHER", 1, 1, 1, VariantKind::Acquisition},
    {"chemistry SYBR_GREEN", 21, 14, 21, VariantKind::Acquisition},
    {"chemistry TAQMAN", 4, 4, 4, VariantKind::Acquisition},
    {"genotyping", 1, 1, 1, VariantKind::Acquisition},
    {"定量 - 比较 Cт (ΔΔCт)", 1, 1, 1, VariantKind::Acquisition},
    {"eds-7500", 14, 8, 14, VariantKind::Dialect},
    {"eds-json", 3, 3, 3, VariantKind::Dialect},
    {"eds-sds", 11, 10, 11, VariantKind::Dialect},
    {"experiment.acquisition.started_at", 6, 5, 22, VariantKind::Field},
    {"experiment.instrument.model", 0, 0, 28, VariantKind::Field},
    {"1.1.1", 15, 9, 15, VariantKind::FormatVersion},
    {"1.3.0", 3, 3, 3, VariantKind::FormatVersion},
    {"1.3.1", 2, 2, 2, VariantKind::FormatVersion},
    {"1.3.2", 5, 5, 5, VariantKind::FormatVersion},
    {"2.0.0", 3, 3, 3, VariantKind::FormatVersion},
    {"QS7Flex", 1, 1, 1, VariantKind::Instrument},
    {"QuantStudio 1", 1, 1, 1, VariantKind::Instrument},
    {"QuantStudio 6 Pro", 1, 1, 1, VariantKind::Instrument},
    {"QuantStudio 7 Pro", 1, 1, 1, VariantKind::Instrument},
    {"appletini", 5, 5, 5, VariantKind::Instrument},
    {"paragon", 3, 3, 3, VariantKind::Instrument},
    {"sds7500", 2, 2, 2, VariantKind::Instrument},
    {"sds7500fast", 4, 4, 4, VariantKind::Instrument},
    {"spyder", 1, 1, 1, VariantKind::Instrument},
    {"steponeplus", 9, 3, 9, VariantKind::Instrument},
    {"no fluorescence data", 1, 1, 1, VariantKind::Layout},
    {"not analysed (no Cq)", 2, 2, 2, VariantKind::Layout},
    {"amplification", 26, 18, 26, VariantKind::Record},
    {"amplification baseline-corrected", 23, 16, 23, VariantKind::Record},
    {"melt", 19, 12, 19, VariantKind::Record},
    {"melt derivative", 19, 12, 19, VariantKind::Record},
    {"multicomponent", 27, 19, 27, VariantKind::Record},
    {"QuantStudio", 1, 1, 1, VariantKind::Writer},
    {"QuantStudio Design & Analysis", 2, 2, 2, VariantKind::Writer},
    {"QuantStudio™", 1, 1, 1, VariantKind::Writer},
    {"QuantStudio™ Design & Analysis SE Software", 1, 1, 1, VariantKind::Writer},
    {"QuantStudio™ Design & Analysis Software", 4, 4, 4, VariantKind::Writer},
    {"QuantStudio™ Real-Time PCR Software", 4, 3, 4, VariantKind::Writer},
    {"StepOne Software", 9, 3, 9, VariantKind::Writer},
}};

constexpr core::FormatSpec kEdsSpec{"applied-biosystems-eds", kEdsRows, &variant_summary, 3,
                                    core::ReaderConfidence::High};

// bio-rad-pcrd
constexpr std::string_view kPcrdGaps[] = {
    "Encrypted container (a zip whose single member is encrypted): detected and refused with exit "
    "6; export RDML from CFX Maestro instead",
};

constexpr std::array<CorpusRow, 0> kPcrdRows{};

constexpr core::FormatSpec kPcrdSpec{"bio-rad-pcrd", kPcrdRows, &variant_summary, 0,
                                     core::ReaderConfidence::Low};

// rotor-gene-rex
constexpr std::string_view kRexGaps[] = {
    "No Cq values: Rotor-Gene files keep raw channel readings and the run setup; the analysis "
    "lives in the vendor software (`analyze qpcr --compute-cq` computes Cq)",
    "Melt channels are read when the file records them as readings of a melt step; gain "
    "optimisation and other auxiliary readings are listed only",
};

constexpr std::array<CorpusRow, 8> kRexRows{{
    {"rex", 1, 1, 1, VariantKind::Dialect},
    {"experiment.acquisition.started_at", 0, 0, 1, VariantKind::Field},
    {"experiment.instrument.model", 0, 0, 1, VariantKind::Field},
    {"REX 3.15", 1, 1, 1, VariantKind::FormatVersion},
    {"amplification", 1, 1, 1, VariantKind::Record},
    {"melt", 1, 1, 1, VariantKind::Record},
    {"melt derivative", 1, 1, 1, VariantKind::Record},
    {"Rotor-Gene Q Series Software", 1, 1, 1, VariantKind::Writer},
}};

constexpr core::FormatSpec kRexSpec{"rotor-gene-rex", kRexRows, &variant_summary, 3,
                                    core::ReaderConfidence::Low};

// roche-lightcycler-ixo
constexpr std::string_view kIxoGaps[] = {
    "Read: run and instrument, thermal protocol, detection channels, sample names and per-channel "
    "target/type/concentration, raw fluorescence per cycle and melt readings (instrument units, no "
    "color compensation), and the vendor's absolute-quantification results (Cp and "
    "positive/negative call). Validated on 4 LightCycler 480 QC runs (software 1.5.0 and 1.5.1) "
    "against the depositor's own reader and on 6 plates against the LightCycler 480 software's Cp "
    "table and raw-data export",
    "Fluorescence is the stored reading; the software shows and exports it times ScalingFactor / "
    "(RefValue × IntgrTime) of each acquisition, given per channel and cycle in "
    "`vendor.export_scale`",
    "Melt readings are not confirmed by an independent reader (reported in `inferred`)",
    "The instrument model is read from the run's instrument name only when that names a "
    "LightCycler; otherwise it is unset and the name is in `vendor.instrument_name`",
    "Only `Legacy Absolute Quantification Analysis` results are read (one channel, no ratio); Tm "
    "calling, genotyping, relative quantification and other analyses are listed in the vendor "
    "tree, not read; a call other than 0 or 2 gives no Cq",
    "Vendor melt smoothing and derivative arrays (DARZ/FORM binary properties) and the temperature "
    "log are not decoded; -dF/dT is computed from the raw melt readings",
    "Our own Cq (`analyze qpcr --compute-cq`) is the second-derivative maximum: on average a few "
    "hundredths of a cycle from the LightCycler 480's Cp, up to 0.35 cycles; the vendor Cp is in "
    "`cq`",
    "The closing checksum line is kept (`vendor.trailer`), not verified",
};

constexpr std::array<CorpusRow, 10> kIxoRows{{
    {"traces[].melt by LightCycler 480 melting-program readings at each acquisition's temperature",
     0, 0, 4, VariantKind::Derivation},
    {"ixo", 10, 2, 10, VariantKind::Dialect},
    {"experiment.acquisition.started_at", 0, 0, 10, VariantKind::Field},
    {"experiment.instrument.model", 4, 1, 4, VariantKind::Field},
    {"LightCycler 480 - LED lamp", 2, 1, 2, VariantKind::Instrument},
    {"LightCycler 480 - Xenon lamp", 2, 1, 2, VariantKind::Instrument},
    {"amplification", 10, 2, 10, VariantKind::Record},
    {"melt", 4, 1, 4, VariantKind::Record},
    {"melt derivative", 4, 1, 4, VariantKind::Record},
    {"LightCycler", 10, 2, 10, VariantKind::Writer},
}};

constexpr core::FormatSpec kIxoSpec{"roche-lightcycler-ixo", kIxoRows, &variant_summary, 3,
                                    core::ReaderConfidence::Medium};

// qpcr-results-export
constexpr std::string_view kExportGaps[] = {
    "Applied Biosystems: the Results table (Cq or Undetermined, Cq mean and SD, threshold, "
    "baseline window, Amp Status, Tm, quantities, RQ and ΔCq), and amplification (Rn, ΔRn) and "
    "melt curves when the export holds those sheets; Sample Setup, Multicomponent Data and Raw "
    "Data sheets are not read",
    "Bio-Rad CFX: the Quantification Cq Results table only (no curves); NaN and N/A Cq are read as "
    "no Cq; the export holds no plate size",
    "Other exports (Amplification Results, Melt Curve Peak Results, End Point Results, Allelic "
    "Discrimination) are not recognised",
};

constexpr std::array<CorpusRow, 18> kExportRows{{
    {"Comparative Cт (ΔΔCт)", 2, 2, 2, VariantKind::Acquisition},
    {"Standard Curve", 2, 2, 2, VariantKind::Acquisition},
    {"chemistry SYBR_GREEN", 6, 6, 6, VariantKind::Acquisition},
    {"chemistry TAQMAN", 1, 1, 1, VariantKind::Acquisition},
    {"comma-delimited text", 2, 1, 2, VariantKind::Codec},
    {"xls workbook", 7, 6, 7, VariantKind::Codec},
    {"applied-biosystems-export", 7, 6, 7, VariantKind::Dialect},
    {"bio-rad-cfx-export", 2, 1, 2, VariantKind::Dialect},
    {"experiment.instrument.model", 0, 0, 7, VariantKind::Field},
    {"QuantStudio 12K Flex", 1, 1, 1, VariantKind::Instrument},
    {"QuantStudio(TM) 7 Flex System", 1, 1, 1, VariantKind::Instrument},
    {"QuantStudio™ 3 System", 1, 1, 1, VariantKind::Instrument},
    {"ViiA 7", 1, 1, 1, VariantKind::Instrument},
    {"steponeplus", 3, 2, 3, VariantKind::Instrument},
    {"amplification", 2, 2, 2, VariantKind::Record},
    {"amplification baseline-corrected", 2, 2, 2, VariantKind::Record},
    {"melt", 2, 2, 2, VariantKind::Record},
    {"melt derivative", 2, 2, 2, VariantKind::Record},
}};

constexpr core::FormatSpec kExportSpec{"qpcr-results-export", kExportRows, &variant_summary, 3,
                                       core::ReaderConfidence::Medium};

struct Described {
    std::string_view id;
    std::string_view name;
    std::string_view vendor;
    std::span<const std::string_view> extensions;
    bool can_read;
    bool can_write;
    core::ReaderConfidence confidence;
    std::span<const std::string_view> gaps;
    const core::FormatSpec* spec;
};

constexpr std::string_view kRdmlExtensions[] = {"rdml", "rdm", "lc96p", "xml"};
constexpr std::string_view kEdsExtensions[] = {"eds"};
constexpr std::string_view kPcrdExtensions[] = {"pcrd"};
constexpr std::string_view kRexExtensions[] = {"rex"};
constexpr std::string_view kIxoExtensions[] = {"ixo"};
constexpr std::string_view kExportExtensions[] = {"xls", "xlsx", "csv", "txt", "tsv"};

constexpr Described kFormats[] = {
    {"rdml", "RDML (Real-time PCR Data Markup Language)",
     "RDML consortium (open standard); written by Bio-Rad CFX Maestro, Roche LightCycler 96/480, "
     "Applied Biosystems StepOne, qPCR analysis tools",
     kRdmlExtensions, true, true, core::ReaderConfidence::High, kRdmlGaps, &kRdmlSpec},
    {"applied-biosystems-eds", "Applied Biosystems experiment document (.eds)",
     "Thermo Fisher Scientific / Applied Biosystems (QuantStudio 1-7 Pro, 12K Flex, ViiA 7, "
     "StepOne, StepOnePlus, 7500)",
     kEdsExtensions, true, false, core::ReaderConfidence::High, kEdsGaps, &kEdsSpec},
    {"bio-rad-pcrd", "Bio-Rad CFX data file (.pcrd)",
     "Bio-Rad Laboratories (CFX96, CFX384, CFX Opus; CFX Maestro / CFX Manager)", kPcrdExtensions,
     false, false, core::ReaderConfidence::Low, kPcrdGaps, &kPcrdSpec},
    {"rotor-gene-rex", "Qiagen Rotor-Gene run file (.rex)",
     "Qiagen (Rotor-Gene Q, Rotor-Gene 6000; Rotor-Gene Q Series Software)", kRexExtensions, true,
     false, core::ReaderConfidence::Low, kRexGaps, &kRexSpec},
    {"roche-lightcycler-ixo", "Roche LightCycler 480 experiment (.ixo)",
     "Roche Diagnostics (LightCycler 480, LightCycler 480 II; LightCycler 480 software 1.5)",
     kIxoExtensions, true, false, core::ReaderConfidence::Medium, kIxoGaps, &kIxoSpec},
    {"qpcr-results-export", "qPCR results export (Applied Biosystems, Bio-Rad CFX)",
     "Applied Biosystems / Thermo Fisher (StepOne, 7500, QuantStudio, ViiA 7 software); Bio-Rad "
     "(CFX Manager, CFX Maestro)",
     kExportExtensions, true, false, core::ReaderConfidence::Medium, kExportGaps, &kExportSpec},
};

const Described* find(std::string_view format) {
    for (const auto& d : kFormats) {
        if (d.id == format) return &d;
    }
    return nullptr;
}

} // namespace

core::FormatDescriptor descriptor(std::string_view format) {
    const Described* d = find(format);
    if (!d) d = &kFormats[0];
    core::FormatDescriptor out;
    out.id = std::string(d->id);
    out.name = std::string(d->name);
    out.vendor = std::string(d->vendor);
    for (const auto e : d->extensions)
        out.extensions.emplace_back(e);
    out.family = "qpcr";
    out.can_read = d->can_read;
    out.can_write = d->can_write;
    out.confidence = d->confidence;
    for (const auto g : d->gaps)
        out.known_gaps.emplace_back(g);
    return out;
}

const core::FormatSpec* format_spec(std::string_view format) {
    const Described* d = find(format);
    return d ? d->spec : nullptr;
}

} // namespace tarnwhistle::qpcr::dataset
