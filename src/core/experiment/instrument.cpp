// The instrument behind a file: vendor, model, serial, software and version from the summary's
// instrument records and vendor keys, the descriptor's vendor as a fallback, the kind by family.

#include <algorithm>

#include "core/experiment/classifiers.hpp"
#include "core/experiment/measurements.hpp"
#include "core/experiment/steps.hpp"
#include "core/experiment/terms.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::core::experiment {
namespace {

// Formats whose descriptor vendor stands in for a vendor the file does not name.
constexpr std::string_view kVendorFormats[] = {
    "czi",
    "lif",
    "nd2",
    "oir",
    "vsi",
    "abf",
    "atf",
    "zvi",
    "ims",
    "intan",
    "dcimg",
    "plexon",
    "shimadzu",
    "jeol-jdf",
    "neuralynx",
    "blackrock",
    "thermo-raw",
    "bruker-tdf",
    "sciex-wiff",
    "waters-raw",
    "bruker-nmr",
    "varian-nmr",
    "chemstation",
    "openlab-cds",
    "agilent-masshunter",
    "magritek-spinsolve",
};
static_assert(std::size(kVendorFormats) == 26);

constexpr std::string_view kDetectorAbbreviations[] = {"dad", "mwd", "vwd", "fld",
                                                       "rid", "fid", "tcd"};

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool all_digits(std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> model_paths(std::string_view format_id) {
    std::vector<std::string_view> paths{"tables[0].extra.instrument.model"};
    if (format_id == "jeol-jdf" || format_id == "waters-raw" || format_id == "bruker-nmr" ||
        format_id == "varian-nmr" || format_id == "openlab-cds" ||
        format_id == "magritek-spinsolve") {
        paths.push_back("traces[0].extra.instrument");
    } else if (format_id == "jcamp-dx") {
        paths.push_back("traces[0].extra.spectrometer");
    } else if (format_id == "spikeglx") {
        paths.push_back("traces[0].extra.probe_type");
    } else if (format_id == "chemstation") {
        paths.push_back("traces[0].extra.result_modules[0].name");
        paths.push_back("traces[0].extra.instrument");
    }
    paths.push_back("images[0].extra.microscope");
    return paths;
}

// Model texts that name a channel, a detector or the user's own label for the instrument.
bool refused_model(std::string_view model, const std::optional<std::string>& method_instrument,
                   std::string_view format_id) {
    const std::string lower = text::to_ascii_lower(text::trim_white_space(model));
    std::size_t letters = 0;
    while (letters < lower.size() && is_ascii_letter(lower[letters]))
        ++letters;
    const std::string_view prefix = std::string_view(lower).substr(0, letters);
    const std::string_view rest = std::string_view(lower).substr(letters);
    if ((letters == 9 || letters == 10) && std::string_view("instrument").starts_with(prefix) &&
        all_digits(text::trim_white_space(rest)))
        return true;
    if (letters == 3 && lower.size() > 3 &&
        std::find(std::begin(kDetectorAbbreviations), std::end(kDetectorAbbreviations), prefix) !=
            std::end(kDetectorAbbreviations) &&
        all_digits(rest))
        return true;
    if (method_instrument && model == *method_instrument) return true;
    return format_id == "chemstation" &&
           text::equals_ignore_ascii_case(text::trim_white_space(model), "gci");
}

std::optional<FoundText> first_of(const DerivationContext& ctx,
                                  const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (auto found = text_at(ctx, path)) return found;
    return std::nullopt;
}

std::optional<std::string_view> kind_accession(const DerivationContext& ctx) {
    const FileInfo& info = ctx.info;
    const std::string& family = info.format.family;
    if (family == "nmr") return "OBI:0000566";
    if (family == "microscopy") {
        for (const ImageInfo& image : info.images)
            for (const ChannelInfo& c : image.channels)
                if (c.acquisition_mode) {
                    const std::string mode = text::to_ascii_lower(*c.acquisition_mode);
                    if (mode.find("confocal") != std::string::npos ||
                        mode.find("laser scanning") != std::string::npos)
                        return "OBI:0001079";
                }
        return "OBI:0400169";
    }
    if (family == "plate-reader") return "OBI:0001058";
    if (family == "spectroscopy") {
        switch (data_type_kind(ctx).value_or(DataTypeClass::Other)) {
        case DataTypeClass::Nmr:
            return "OBI:0000566";
        case DataTypeClass::Mass:
            return "OBI:0000049";
        case DataTypeClass::Infrared:
        case DataTypeClass::UvVis:
        case DataTypeClass::Raman:
            return "OBI:0400115";
        case DataTypeClass::Other:
            return std::nullopt;
        }
        return std::nullopt;
    }
    if (family == "flow-cytometry") return "OBI:0400044";
    if (family == "chromatography") {
        if (!info.spectra.empty()) return "OBI:0000049";
        return separation(ctx) == std::optional<std::string_view>("GC") ? "OBI:0000485"
                                                                        : "OBI:0001057";
    }
    if (family == "mass-spectrometry") return "OBI:0000049";
    if (family == "electron-microscopy") return "OBI:0000990";
    return std::nullopt;
}

ExperimentInstrument& instrument_of(DerivationContext& ctx) {
    if (!ctx.experiment.instrument) ctx.experiment.instrument.emplace();
    return *ctx.experiment.instrument;
}

void store(DerivationContext& ctx, std::optional<std::string> ExperimentInstrument::*field,
           std::string_view path, const FoundText& found) {
    instrument_of(ctx).*field = found.text;
    record_origin(ctx, path, found.path);
}

} // namespace

void derive_instrument(DerivationContext& ctx) {
    const FileInfo& info = ctx.info;
    const std::string& format_id = info.format.id;
    std::optional<std::string> method_instrument;
    if (auto n = first_text(ctx, {"spectra[0].extra.method_file.instrument_name",
                                  "traces[0].extra.method_file.instrument_name"}))
        method_instrument = std::move(n->text);

    const auto vendor = first_of(ctx, instrument_paths(info, "manufacturer",
                                                       {"tables[0].extra.manufacturer",
                                                        "tables[0].extra.instrument.manufacturer",
                                                        "tables[0].extra.platform.vendor"}));
    if (vendor) store(ctx, &ExperimentInstrument::vendor, "instrument.vendor", *vendor);

    for (const std::string& path : instrument_paths(info, "model", model_paths(format_id))) {
        auto found = text_at(ctx, path);
        if (!found || refused_model(found->text, method_instrument, format_id)) continue;
        // A Bruker placeholder: no model, and no later path either.
        if (!text::equals_ignore_ascii_case(found->text, "spect"))
            store(ctx, &ExperimentInstrument::model, "instrument.model", *found);
        break;
    }

    if (auto serial = first_text(
            ctx, {"spectra[0].extra.instrument_serial", "traces[0].extra.result_modules[0].serial",
                  "spectra[0].extra.method_file.ms_serial", "traces[0].extra.method_file.ms_serial",
                  "tables[0].extra.instrument.serial_number", "traces[0].extra.probe_serial_number",
                  "traces[0].extra.instrument_serial"}))
        store(ctx, &ExperimentInstrument::serial, "instrument.serial", *serial);

    const auto software =
        first_of(ctx, instrument_paths(info, "software",
                                       {"tables[0].extra.software", "traces[0].extra.software",
                                        "traces[0].extra.creator", "traces[0].extra.application",
                                        "tables[0].extra.application"}));
    if (software) store(ctx, &ExperimentInstrument::software, "instrument.software", *software);

    const auto version = first_of(
        ctx,
        instrument_paths(info, "software_version",
                         {"tables[0].extra.software_version", "traces[0].extra.software_version",
                          "traces[0].extra.creator_version", "traces[0].extra.application_version",
                          "tables[0].extra.application_version", "traces[0].extra.app_version"}));
    if (version)
        store(ctx, &ExperimentInstrument::software_version, "instrument.software_version",
              *version);

    if (!vendor && !info.format.vendor.empty() &&
        std::find(std::begin(kVendorFormats), std::end(kVendorFormats), format_id) !=
            std::end(kVendorFormats)) {
        instrument_of(ctx).vendor = info.format.vendor;
        record_inferred(ctx, "instrument.vendor", "format.vendor");
    }
    if (!software && format_id == "spikeglx" && version) {
        instrument_of(ctx).software = "SpikeGLX";
        record_inferred(ctx, "instrument.software", "format.id");
    }
    if (const auto accession = kind_accession(ctx))
        if (auto term = ms_term(*accession)) {
            instrument_of(ctx).kind = std::move(*term);
            record_inferred(ctx, "instrument.kind", "format.family");
        }
}

} // namespace tarnwhistle::core::experiment
