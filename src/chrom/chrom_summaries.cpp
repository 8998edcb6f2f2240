#include "chrom/chrom_summaries.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "chrom/chemstation_summary.hpp"
#include "core/assurance/features.hpp"
#include "core/assurance/summariser_helpers.hpp"
#include "core/json/writer.hpp"
#include "core/number_text.hpp"
#include "core/text/words.hpp"
#include "core/vendor/value_text.hpp"

namespace tarnwhistle::chrom {

namespace {

using core::OutputKind;
using core::VariantKind;
using core::assurance::push_variant_feature;

const std::string* text_of(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it == extra.end() ? nullptr : it->second.as_string();
}

bool is_true(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    return it != extra.end() && it->second.as_bool() && *it->second.as_bool();
}

const std::string* first_note(const core::FileInfo& info, std::string_view needle) {
    for (const std::string& note : info.notes)
        if (note.find(needle) != std::string::npos) return &note;
    return nullptr;
}

// ---- andi-chrom

constexpr std::array<core::CorpusRow, 12> kAndiRows{{
    {"experiment.acquisition.started_at", 24, 4, 24, VariantKind::Field},
    {"experiment.instrument.model", 0, 0, 2, VariantKind::Field},
    {"1", 1, 1, 1, VariantKind::FormatVersion},
    {"1.0", 2, 2, 2, VariantKind::FormatVersion},
    {"1.0.1", 22, 3, 22, VariantKind::FormatVersion},
    {"chromatography template", 4, 4, 23, VariantKind::Layout},
    {"mass-spectrometry template", 2, 2, 2, VariantKind::Layout},
    {"unit Arbitrary Intensity Units", 2, 2, 2, VariantKind::Record},
    {"unit Volts", 20, 1, 20, VariantKind::Record},
    {"unit au", 1, 1, 1, VariantKind::Record},
    {"unit mAU", 1, 1, 1, VariantKind::Record},
    {"unit mVolts", 1, 1, 1, VariantKind::Record},
}};

// ---- chromeleon

constexpr std::array<core::CorpusRow, 26> kChromeleonRows{{
    {"3DRawSpc", 0, 0, 2, VariantKind::Codec},
    {"PtsDDCmp", 1, 1, 1, VariantKind::Codec},
    {"PtsLDiff", 11, 3, 16, VariantKind::Codec},
    {"PtsLL2Df", 1, 1, 1, VariantKind::Codec},
    {"stored results 1", 1, 1, 12, VariantKind::FormatVersion},
    {"stored results 2", 0, 0, 3, VariantKind::FormatVersion},
    {"Acquity.dll", 0, 0, 1, VariantKind::Instrument},
    {"DAD3000.dll", 0, 0, 1, VariantKind::Instrument},
    {"DC-6000", 1, 1, 2, VariantKind::Instrument},
    {"ICS-6000 SP", 1, 1, 2, VariantKind::Instrument},
    {"PumpLPG3X00RS.dll", 0, 0, 1, VariantKind::Instrument},
    {"Thermo Scientific Trace GC", 1, 1, 12, VariantKind::Instrument},
    {"Thermo.MassSpectrometer", 0, 0, 1, VariantKind::Instrument},
    {"1 Hz signal in mL/min", 0, 0, 1, VariantKind::Layout},
    {"10 Hz signal in bar", 0, 0, 1, VariantKind::Layout},
    {"100 Hz signal in bar", 0, 0, 1, VariantKind::Layout},
    {"16 Hz signal in psi", 1, 1, 2, VariantKind::Layout},
    {"2 Hz signal in nC", 2, 1, 2, VariantKind::Layout},
    {"20 Hz 3D field in mAU", 0, 0, 1, VariantKind::Layout},
    {"20 Hz signal in mAU", 1, 1, 1, VariantKind::Layout},
    {"25 Hz 3D field in mAU", 0, 0, 1, VariantKind::Layout},
    {"25 Hz signal in mAU", 1, 1, 1, VariantKind::Layout},
    {"50 Hz signal in mV", 9, 2, 12, VariantKind::Layout},
    {"irregular signal in counts", 1, 1, 1, VariantKind::Layout},
    {"Chromeleon 7.2", 11, 4, 15, VariantKind::WriterVersion},
    {"Chromeleon 7.3", 2, 1, 2, VariantKind::WriterVersion},
}};

// ---- empower-arw

constexpr std::array<core::CorpusRow, 4> kEmpowerRows{{
    {"CR line endings", 10, 2, 10, VariantKind::Dialect},
    {"CRLF line endings", 13, 2, 13, VariantKind::Dialect},
    {"2D, evenly spaced times", 23, 3, 23, VariantKind::Layout},
    {"one field per line", 13, 2, 13, VariantKind::Layout},
}};

// ---- openlab-cds

constexpr std::array<core::CorpusRow, 22> kOpenLabRows{{
    {"InstrumentTrace179", 6, 2, 6, VariantKind::Codec},
    {"Signal179", 13, 4, 13, VariantKind::Codec},
    {"Spectra131", 2, 1, 2, VariantKind::Codec},
    {"experiment.acquisition.started_at", 0, 0, 13, VariantKind::Field},
    {"experiment.instrument.model", 0, 0, 5, VariantKind::Field},
    {"signal 131", 2, 1, 2, VariantKind::FormatVersion},
    {"signal 179", 11, 4, 11, VariantKind::FormatVersion},
    {"7890B", 1, 1, 1, VariantKind::Instrument},
    {"G1364F", 1, 1, 1, VariantKind::Instrument},
    {"G7104C", 1, 1, 1, VariantKind::Instrument},
    {"G7111B", 3, 1, 3, VariantKind::Instrument},
    {"G7115A", 1, 1, 1, VariantKind::Instrument},
    {"G7116A", 3, 2, 3, VariantKind::Instrument},
    {"G7117C", 3, 1, 3, VariantKind::Instrument},
    {"G7121A", 2, 1, 2, VariantKind::Instrument},
    {"G7167A", 3, 2, 3, VariantKind::Instrument},
    {"vendor results (.rx)", 9, 2, 10, VariantKind::Record},
    {"Agilent OpenLAB Data Analysis Processing Server", 6, 1, 6, VariantKind::Writer},
    {"Agilent OpenLab Data Analysis", 3, 1, 3, VariantKind::Writer},
    {"OpenLab CDS 2.5", 3, 1, 3, VariantKind::WriterVersion},
    {"OpenLab CDS 2.6", 1, 1, 1, VariantKind::WriterVersion},
    {"OpenLab CDS 2.8", 1, 1, 1, VariantKind::WriterVersion},
}};

// ---- shimadzu

constexpr std::array<core::CorpusRow, 23> kShimadzuRows{{
    {"GC-MS mrm", 1, 1, 1, VariantKind::Acquisition},
    {"GC-MS scan", 2, 2, 3, VariantKind::Acquisition},
    {"GC-MS sim", 1, 1, 1, VariantKind::Acquisition},
    {"LC-MS full scan", 1, 1, 1, VariantKind::Acquisition},
    {"LC-MS mrm", 3, 2, 7, VariantKind::Acquisition},
    {"LC-MS product ion scan", 2, 1, 2, VariantKind::Acquisition},
    {"LC-MS sim", 1, 1, 1, VariantKind::Acquisition},
    {"experiment.acquisition.started_at", 0, 0, 15, VariantKind::Field},
    {"2.00", 0, 0, 1, VariantKind::FormatVersion},
    {"3.00", 2, 2, 2, VariantKind::FormatVersion},
    {"4.00", 2, 2, 2, VariantKind::FormatVersion},
    {"5.01", 10, 6, 13, VariantKind::FormatVersion},
    {"SFID1", 1, 1, 1, VariantKind::Instrument},
    {"SPD-20A", 1, 1, 3, VariantKind::Instrument},
    {"SPD-20AV", 1, 1, 1, VariantKind::Instrument},
    {"chromatogram (f64) in LSS Raw Data", 1, 1, 1, VariantKind::Layout},
    {"chromatogram in LC Raw Data", 2, 2, 2, VariantKind::Layout},
    {"chromatogram in LSS Raw Data", 0, 0, 2, VariantKind::Layout},
    {"pda max plot in PDA 3D Raw Data", 4, 4, 4, VariantKind::Layout},
    {"pda spectra in PDA 3D Raw Data", 4, 4, 4, VariantKind::Layout},
    {"status trace in LC Raw Data", 2, 2, 2, VariantKind::Layout},
    {"status trace in LSS Raw Data", 9, 6, 12, VariantKind::Layout},
    {"vendor peak table", 1, 1, 7, VariantKind::Record},
}};

constexpr core::FormatSpec kAndiSpec{"andi-chrom", kAndiRows, &summarise_andi_chrom, 0,
                                     core::ReaderConfidence::High};
constexpr core::FormatSpec kChromeleonSpec{"chromeleon", kChromeleonRows, &summarise_chromeleon, 3,
                                           core::ReaderConfidence::Medium};
constexpr core::FormatSpec kEmpowerSpec{"empower-arw", kEmpowerRows, &summarise_empower_arw, 3,
                                        core::ReaderConfidence::Medium};
constexpr core::FormatSpec kOpenLabSpec{"openlab-cds", kOpenLabRows, &summarise_openlab_cds, 3,
                                        core::ReaderConfidence::Medium};
constexpr core::FormatSpec kShimadzuSpec{"shimadzu", kShimadzuRows, &summarise_shimadzu, 3,
                                         core::ReaderConfidence::Medium};

} // namespace

core::VariantFeatures summarise_andi_chrom(const core::FileInfo& info) {
    core::VariantFeatures f;
    const std::initializer_list<OutputKind> all = {OutputKind::Metadata, OutputKind::Spectra,
                                                   OutputKind::Traces};
    push_variant_feature(f, VariantKind::FormatVersion,
                         info.format_version ? *info.format_version : "no template revision", all);
    if (!info.spectra.empty())
        push_variant_feature(f, VariantKind::Layout, "mass-spectrometry template",
                             {OutputKind::Spectra, OutputKind::Traces});
    else
        push_variant_feature(f, VariantKind::Layout, "chromatography template",
                             {OutputKind::Traces});
    for (const core::TraceInfo& trace : info.traces)
        for (const core::SignalChannelInfo& channel : trace.channels)
            if (channel.unit) push_variant_feature(f, VariantKind::Record, "unit " + *channel.unit);
    if (first_note(info, "netCDF file without ANDI template attributes")) {
        push_variant_feature(f, VariantKind::Dialect, "netCDF without ANDI attributes",
                             {OutputKind::Metadata});
        note_undecoded_from_notes(f, info, "netCDF file without ANDI template attributes",
                                  "unmapped netCDF variables", {});
    }
    note_undecoded_from_notes(f, info, "the scan variables could not be read", "scan variables",
                              {});
    return f;
}

core::VariantFeatures summarise_chromeleon(const core::FileInfo& info) {
    core::VariantFeatures f;
    if (info.format_version)
        if (auto v = core::assurance::version_parts(*info.format_version, 2))
            push_variant_feature(f, VariantKind::WriterVersion, "Chromeleon " + *v,
                                 {OutputKind::Metadata, OutputKind::Traces});
    for (const core::TraceInfo& trace : info.traces) {
        if (const auto* s = text_of(trace.extra, "encoding"))
            push_variant_feature(f, VariantKind::Codec, *s, {OutputKind::Traces});
        auto channel = trace.channels.begin();
        while (channel != trace.channels.end() && channel->name == "time")
            ++channel;
        const std::string unit =
            channel != trace.channels.end() && channel->unit ? *channel->unit : "no unit";
        const std::string noun = trace.extra.contains("spectral_field") ? "3D field" : "signal";
        const std::string rate = trace.sample_rate_hz > 0
                                     ? core::plain_decimal(trace.sample_rate_hz) + " Hz"
                                     : std::string("irregular");
        push_variant_feature(f, VariantKind::Layout, rate + " " + noun + " in " + unit,
                             {OutputKind::Traces});
        if (const auto* s = text_of(trace.extra, "module"))
            push_variant_feature(f, VariantKind::Instrument, *s);
    }
    if (!info.traces.empty())
        note_stored_integer_calibration(
            f, "trace values = summed differences × the block header's scale (numerator / "
               "denominator), equal to the sequence file's scale factor");
    for (const core::TableInfo& table : info.tables) {
        if (table.name != "vendor_peaks") continue;
        const auto it = table.extra.find("results_versions");
        if (it == table.extra.end() || !it->second.as_array()) continue;
        for (const core::JsonValue& element : *it->second.as_array())
            push_variant_feature(f, VariantKind::FormatVersion,
                                 "stored results " + core::json::to_text(element),
                                 {OutputKind::Tables});
    }
    note_undecoded_from_notes(f, info, "stored results of", "stored integration results",
                              {OutputKind::Tables});
    note_undecoded_from_notes(f, info, "mass-spectrometry data is an embedded Thermo .raw",
                              "embedded MS data", {});
    note_undecoded_from_notes(f, info, "some signals have no description", "signal units",
                              {OutputKind::Traces});
    return f;
}

core::VariantFeatures summarise_empower_arw(const core::FileInfo& info) {
    core::VariantFeatures f;
    for (const core::TraceInfo& trace : info.traces) {
        push_variant_feature(f, VariantKind::Layout,
                             trace.sample_rate_hz > 0 ? "2D, evenly spaced times"
                                                      : "2D, uneven times",
                             {OutputKind::Traces});
        if (const auto* s = text_of(trace.extra, "line_ending"))
            push_variant_feature(f, VariantKind::Dialect, *s + " line endings",
                                 {OutputKind::Traces});
        if (is_true(trace.extra, "headerless"))
            push_variant_feature(f, VariantKind::Layout, "headerless export", {OutputKind::Traces});
        if (is_true(trace.extra, "one_field_per_line"))
            push_variant_feature(f, VariantKind::Layout, "one field per line",
                                 {OutputKind::Traces});
    }
    const std::string field = "traces[].channels[].unit";
    if (std::none_of(f.assumed.begin(), f.assumed.end(),
                     [&](const auto& a) { return a.field == field; }))
        f.assumed.push_back(
            {field, "the export does not state the value's unit; it is left unset"});
    return f;
}

core::VariantFeatures summarise_openlab_cds(const core::FileInfo& info) {
    core::VariantFeatures f;
    if (info.format_version)
        push_variant_feature(f, VariantKind::FormatVersion, "signal " + *info.format_version,
                             {OutputKind::Metadata, OutputKind::Traces});
    for (const core::TraceInfo& trace : info.traces) {
        if (const auto* s = text_of(trace.extra, "encoding"))
            push_variant_feature(f, VariantKind::Codec, *s, {OutputKind::Traces});
        if (const auto* s = text_of(trace.extra, "instrument"))
            push_variant_feature(f, VariantKind::Instrument, *s);
        if (const auto* s = text_of(trace.extra, "software_version"))
            if (auto v = core::assurance::version_parts(*s, 2))
                push_variant_feature(f, VariantKind::WriterVersion, "OpenLab CDS " + *v);
    }
    for (const core::TableInfo& table : info.tables) {
        if (const auto* s = text_of(table.extra, "software"))
            push_variant_feature(f, VariantKind::Writer, core::text::collapse_white_space(*s),
                                 {OutputKind::Tables});
        push_variant_feature(f, VariantKind::Record, "vendor results (.rx)", {OutputKind::Tables});
    }
    if (!info.traces.empty())
        note_stored_integer_calibration(
            f, "trace values = raw × scale with the factor from each part's header");
    note_undecoded_from_notes(f, info, "the result package was not read", "result package", {});
    note_undecoded_from_notes(f, info, "the container has no part for", "signals without a part",
                              {});
    note_undecoded_from_notes(f, info, "signal parts hold fewer values than the manifest declares",
                              "short signal parts", {OutputKind::Traces});
    return f;
}

core::VariantFeatures summarise_shimadzu(const core::FileInfo& info) {
    core::VariantFeatures f;
    if (info.format_version)
        push_variant_feature(f, VariantKind::FormatVersion, *info.format_version,
                             {OutputKind::Metadata, OutputKind::Traces});
    for (const core::TraceInfo& trace : info.traces) {
        if (const auto* s = text_of(trace.extra, "detector_model"))
            push_variant_feature(f, VariantKind::Instrument, *s);
        std::string stream;
        if (const auto* s = text_of(trace.extra, "stream")) stream = s->substr(0, s->find('/'));
        std::string word = "chromatogram";
        const std::string* detector = text_of(trace.extra, "detector");
        if (detector && *detector == "pda") {
            word = "pda spectra";
        } else if (detector && *detector == "status") {
            word = "status trace";
        } else if (detector && *detector == "pda_max_plot") {
            word = "pda max plot";
        } else if (const auto* stored = text_of(trace.extra, "stored_as");
                   stored && *stored == "f64") {
            word = "chromatogram (f64)";
        }
        push_variant_feature(f, VariantKind::Layout, word + " in " + stream, {OutputKind::Traces});
    }
    if (std::any_of(info.tables.begin(), info.tables.end(),
                    [](const auto& t) { return t.name == "vendor_peaks"; }))
        push_variant_feature(f, VariantKind::Record, "vendor peak table", {OutputKind::Tables});
    for (const core::SpectraInfo& run : info.spectra) {
        const auto it = run.extra.find("acquisitions");
        if (it == run.extra.end() || !it->second.as_object()) continue;
        const bool gc = run.name == "GC-MS";
        const std::string prefix = gc ? "GC-MS" : "LC-MS";
        for (const core::json::Member& m : *it->second.as_object()) {
            const bool scoped = gc ? m.key == "scan" : (m.key == "mrm" || m.key == "sim");
            if (scoped)
                push_variant_feature(f, VariantKind::Acquisition, prefix + " " + m.key,
                                     {OutputKind::Spectra});
            else
                push_variant_feature(f, VariantKind::Acquisition, prefix + " " + m.key);
        }
    }
    note_undecoded_from_notes(f, info, "full-scan or product-ion-scan records are listed",
                              "LC-MS profile spectra (full and product-ion scans)", {});
    note_undecoded_from_notes(f, info, "selected-ion or MRM records are listed",
                              "GC-MS selected-ion and MRM records", {});
    note_undecoded_from_notes(f, info, "LC-MS Q-TOF data (QTFL RawData", "LC-MS Q-TOF spectra", {});
    if (const std::string* note = first_note(info, "values are the detector's stored integers")) {
        const std::string name = "detector integers to signal units";
        if (std::none_of(f.calibrations.begin(), f.calibrations.end(),
                         [&](const auto& c) { return c.name == name; }))
            f.calibrations.push_back(
                {name,
                 core::CalibrationStatus::NotApplied,
                 {OutputKind::Traces},
                 *note + "; LabSolutions reports these traces (and peak areas) in µV or mAU"});
    }
    note_undecoded_from_notes(f, info, "no decodable signal stream", "raw-data storages", {});
    return f;
}

const core::FormatSpec& andi_chrom_spec() {
    return kAndiSpec;
}
const core::FormatSpec& chromeleon_spec() {
    return kChromeleonSpec;
}
const core::FormatSpec& empower_arw_spec() {
    return kEmpowerSpec;
}
const core::FormatSpec& openlab_cds_spec() {
    return kOpenLabSpec;
}
const core::FormatSpec& shimadzu_spec() {
    return kShimadzuSpec;
}

} // namespace tarnwhistle::chrom
