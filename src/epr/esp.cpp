#include "epr/esp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/assurance/features.hpp"
#include "core/experiment/setters.hpp"
#include "core/number_text.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/trace_table_dataset.hpp"
#include "epr/bes3t.hpp"
#include "epr/common.hpp"
#include "epr/params.hpp"

namespace tarnwhistle::epr {

namespace cj = core::json;
using common::EprAxis;

namespace {

constexpr std::string_view kFormat = "bruker-esp";
constexpr std::uint64_t kMaxPar = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxSpc = 1024 * 1024 * 1024;

constexpr std::string_view kParseKeys[] = {"DOS", "JSS", "HCF", "HSW",  "RES",  "ANZ", "RMA", "RRG",
                                           "JDA", "JTM", "JEX", "GST",  "GSI",  "SSX", "SSY", "JON",
                                           "JRE", "RCT", "RTC", "XXLB", "XXWI", "MF",  "MP"};
constexpr std::string_view kSniffKeys[] = {"JSS", "JDA", "JTM", "JON", "GST", "GSI",
                                           "HCF", "HSW", "RES", "ANZ", "RCT", "RTC",
                                           "RRG", "MPS", "MF",  "MP",  "TE"};

enum class Variant : std::uint8_t { WinEpr, EspCw, EspPulse2D };

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

bool contains(std::span<const std::string_view> list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

std::optional<std::string_view> extension_of(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return last.substr(dot + 1);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string decode_text(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (core::text::is_valid_utf8(raw)) return std::string(raw);
    return core::text::latin1_to_string(bytes);
}

// Lookups take the last entry with the key.
struct Par {
    const std::vector<esp::ParEntry>& entries;
    std::optional<std::string> text(std::string_view key) const {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->key == key) return it->value;
        return std::nullopt;
    }
    std::optional<double> number(std::string_view key) const {
        const auto t = text(key);
        return t ? params::first_number(*t) : std::nullopt;
    }
};

core::Result<std::uint64_t> point_count(std::string_view key, double value) {
    if (!(value >= 1 && value < 1'000'000'000) || std::trunc(value) != value)
        return core::fail(
            corrupt(fmt::format("{} is {}, not a point count", key, core::plain_decimal(value))));
    return static_cast<std::uint64_t>(value);
}

EprAxis linear_axis(std::uint64_t n, std::string_view quantity, std::string unit, double start,
                    double width) {
    EprAxis a;
    a.quantity = quantity;
    a.unit = std::move(unit);
    a.first = start;
    a.step = n < 2 ? 0 : width / static_cast<double>(n - 1);
    return a;
}

EprAxis points_axis() {
    EprAxis a;
    a.quantity = "points";
    a.first = 0;
    a.step = 1;
    return a;
}

core::Result<core::TraceTableContent> read_pair(const core::OpenRequest& request) {
    const auto pair = esp::companion_paths(request.path);
    if (!pair)
        return core::fail(
            core::error::usage_error(fmt::format("{} is not a .par/.spc file", request.path)));
    const auto& [par_path, spc_path] = *pair;
    TW_TRY(par_bytes, common::read_file(*request.fs, par_path, kMaxPar, [](std::uint64_t) {
               return corrupt("parameter file larger than 16 MiB");
           }));
    const auto parsed = esp::parse_par(decode_text(par_bytes.span()));
    if (!parsed) return core::fail(corrupt("the .par file does not hold ESP/WinEPR parameters"));
    const Par par{*parsed};
    TW_TRY(spc, common::read_file(*request.fs, spc_path, kMaxSpc, [](std::uint64_t len) {
               return core::error::unsupported_error(
                   fmt::format("a {} MiB .spc file", len / 1'048'576),
                   "Data files larger than 1 GiB are not read.", kFormat);
           }));
    Variant variant = par.text("DOS") ? Variant::WinEpr : Variant::EspCw;
    const auto pulse = [&] {
        if (variant == Variant::EspCw) variant = Variant::EspPulse2D;
    };
    std::uint64_t x_points = 1024, y_points = 1;
    std::string count_source = "the default of 1024 points";
    bool complex = false, two_d = false;
    unsigned shift = 0;
    if (const auto jss = par.number("JSS")) {
        if (!(*jss >= 0 && *jss <= 4'294'967'295.0) || std::trunc(*jss) != *jss)
            return core::fail(
                corrupt(fmt::format("JSS is {}, not a flag word", core::plain_decimal(*jss))));
        const auto flags = static_cast<std::uint32_t>(*jss);
        complex = (flags & 16) != 0;
        shift = complex ? 1 : 0;
        if ((flags & 4096) != 0) {
            two_d = true;
            if (const auto ssx = par.number("SSX")) {
                TW_TRY(n, point_count("SSX", *ssx));
                x_points = n >> shift;
                count_source = "SSX";
                pulse();
            }
            if (const auto ssy = par.number("SSY")) {
                TW_TRY(n, point_count("SSY", *ssy));
                y_points = n;
                pulse();
            }
        }
    }
    if (const auto anz = par.number("ANZ")) {
        TW_TRY(n, point_count("ANZ", *anz));
        if (two_d) {
            if (y_points != 0 && (x_points > UINT64_MAX / y_points || x_points * y_points != n))
                return core::fail(corrupt(fmt::format(
                    "2D data: SSX × SSY ({} × {}) is not ANZ ({})", x_points, y_points, n)));
        } else {
            x_points = n >> shift;
            count_source = "ANZ";
            pulse();
        }
    }
    if (const auto res = par.number("RES")) {
        TW_TRY(n, point_count("RES", *res));
        x_points = n;
        count_source = "RES";
    }
    if (const auto rey = par.number("REY")) {
        TW_TRY(n, point_count("REY", *rey));
        y_points = n;
    }
    if (const auto xpls = par.number("XPLS")) {
        TW_TRY(n, point_count("XPLS", *xpls));
        x_points = n;
        count_source = "XPLS";
    }
    if (!two_d) y_points = 1;
    const std::uint64_t per_point = 1u + shift;
    if (x_points > UINT64_MAX / y_points || x_points * y_points > UINT64_MAX / per_point / 4)
        return core::fail(corrupt("data size overflows"));
    const std::uint64_t values = x_points * y_points * per_point;
    const std::uint64_t needed = 4 * values;
    core::TraceTableContent content;
    if (spc.size() < needed)
        return core::fail(
            corrupt(fmt::format("the .spc file holds {} bytes; {} × {} points ({}) need {}",
                                spc.size(), x_points, y_points, count_source, needed)));
    if (spc.size() > needed)
        content.findings.push_back(common::trailing_data_finding(fmt::format(
            "the .spc file holds {} bytes more than the parameters describe; they are ignored",
            spc.size() - needed)));
    content.checks_performed = {
        fmt::format("the .spc size checked against the point count ({} bytes)", needed)};
    std::vector<double> decoded(static_cast<std::size_t>(values));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        std::uint32_t word;
        std::memcpy(&word, spc.data() + 4 * i, 4);
        const bool big = variant != Variant::WinEpr;
        if (big == (std::endian::native == std::endian::little)) word = __builtin_bswap32(word);
        decoded[i] = big ? static_cast<double>(std::bit_cast<std::int32_t>(word))
                         : static_cast<double>(std::bit_cast<float>(word));
    }
    const std::string unit = std::string(params::trim(par.text("JUN").value_or("G")));
    const std::string experiment =
        std::string(params::trim(par.text("JEX").value_or("field-sweep")));
    const std::string_view field = common::quantity_for_axis("field", unit);
    const auto hcf = par.number("HCF"), hsw = par.number("HSW"), gst = par.number("GST"),
               gsi = par.number("GSI");
    const auto xxlb = par.number("XXLB"), xxwi = par.number("XXWI"), xylb = par.number("XYLB"),
               xywi = par.number("XYWI");
    EprAxis axis;
    std::string axis_from = "no range in the parameters";
    if (experiment == "Time-Sweep") {
        axis.quantity = "time";
        axis.unit = "s";
        axis.first = 0;
        axis.step = par.number("RCT").value_or(1) / 1000;
        axis_from = "RCT (conversion time, ms)";
    } else if (experiment == "ENDOR") {
        if (gst && gsi) {
            axis = linear_axis(x_points, "frequency", "MHz", *gst, *gsi);
            axis_from = "GST and GSI";
        } else {
            axis = points_axis();
        }
    } else if (xxlb && xxwi && xylb && xywi) {
        axis = linear_axis(x_points, field, unit, *xxlb, *xxwi);
        axis_from = "XXLB and XXWI";
    } else if (hcf && hsw && gst && gsi) {
        axis = linear_axis(x_points, field, unit, *gst, *gsi);
        axis_from = "GST and GSI";
    } else if (hcf && hsw) {
        axis = linear_axis(x_points, field, unit, *hcf - *hsw / 2, *hsw);
        axis_from = "HCF \u00b1 HSW/2";
    } else if (gst && gsi) {
        axis = linear_axis(x_points, field, unit, *gst, *gsi);
        axis_from = "GST and GSI";
    } else if (xxlb && xxwi) {
        axis = linear_axis(x_points, field, unit, *xxlb, *xxwi);
        axis_from = "XXLB and XXWI";
    } else {
        content.findings.push_back({core::Severity::Warning, "no_axis",
                                    "the parameters give no field range: points are numbered",
                                    std::nullopt});
        axis = points_axis();
    }
    std::optional<EprAxis> sweep_axis;
    if (y_points > 1) {
        if (xylb && xywi) {
            EprAxis a;
            const auto jey = par.text("JEY");
            a.quantity = jey == "mw-power-sweep" ? "attenuation" : "y";
            a.label = jey.value_or("");
            a.first = *xylb;
            a.step = *xywi / static_cast<double>(y_points - 1);
            sweep_axis = a;
        } else {
            sweep_axis = points_axis();
        }
    }
    const auto jco = par.text("JCO");
    const std::string comment = jco ? std::string(params::trim(*jco)) : std::string();
    core::TraceRecord t;
    t.name = common::title(comment.empty() ? std::nullopt : std::optional<std::string>(comment),
                           par_path);
    const std::string dtype = variant == Variant::WinEpr ? "float32" : "int32";
    if (complex) {
        t.channels.push_back(common::channel_spec("real", dtype, std::nullopt));
        t.channels.push_back(common::channel_spec("imaginary", dtype, std::nullopt));
    } else {
        t.channels.push_back(common::channel_spec("intensity", dtype, std::nullopt));
    }
    for (std::uint64_t r = 0; r < y_points; ++r) {
        core::SweepRecord sweep(t.channels.size(),
                                std::vector<double>(static_cast<std::size_t>(x_points)));
        for (std::uint64_t i = 0; i < x_points; ++i) {
            const std::uint64_t at = (x_points * r + i) << shift;
            sweep[0][static_cast<std::size_t>(i)] = decoded[static_cast<std::size_t>(at)];
            if (complex)
                sweep[1][static_cast<std::size_t>(i)] = decoded[static_cast<std::size_t>(at + 1)];
        }
        t.sweeps.push_back(std::move(sweep));
    }
    t.extra["axis"] = common::axis_extra(axis, x_points);
    t.extra["axis_from"] = cj::Value(axis_from);
    t.extra["data_type"] = cj::Value("EPR SPECTRUM");
    t.extra["experiment"] = cj::Value(experiment);
    t.extra["kind"] = cj::Value("epr_spectrum");
    if (sweep_axis) {
        t.extra["sweep_axis"] = common::axis_extra(*sweep_axis, y_points);
        t.extra["sweep_table"] = cj::Value(0);
        core::TableRecord table;
        table.name = "sweeps";
        std::vector<double> index(static_cast<std::size_t>(y_points)),
            coordinate(static_cast<std::size_t>(y_points));
        for (std::uint64_t k = 0; k < y_points; ++k) {
            index[static_cast<std::size_t>(k)] = static_cast<double>(k);
            coordinate[static_cast<std::size_t>(k)] =
                sweep_axis->first + static_cast<double>(k) * sweep_axis->step;
        }
        table.columns.push_back(common::column_spec("sweep", std::nullopt, std::move(index)));
        table.columns.push_back(common::column_spec(
            std::string(sweep_axis->quantity),
            sweep_axis->unit.empty() ? std::nullopt : std::optional<std::string>(sweep_axis->unit),
            std::move(coordinate)));
        table.extra["kind"] = cj::Value("sweep_axis");
        table.extra["trace"] = cj::Value(0);
        content.tables.push_back(std::move(table));
    }
    content.traces.push_back(std::move(t));

    namespace ex = core::experiment;
    core::Experiment e;
    ex::set_text(e, "instrument.vendor", "Bruker", "the file format");
    ex::set_instrument_kind(e, "CHMO:0002253");
    ex::set_text(e, "instrument.software", variant == Variant::WinEpr ? "WinEPR" : "ESP",
                 "`DOS Format` in the parameter file (WinEPR) or its absence (ESP)");
    ex::set_text(e, "acquisition.operator", par.text("JON").value_or(""), ".par JON");
    ex::set_text(e, "acquisition.comment", par.text("JCO").value_or(""), ".par JCO");
    if (const auto date = par.text("JDA")) {
        const auto time = par.text("JTM");
        if (const auto when = common::parse_date_time(
                *date, time ? std::optional<std::string_view>(*time) : std::nullopt))
            ex::set_text(e, "acquisition.started_at", *when,
                         ".par JDA and JTM (month/day/year, local time)");
    }
    const bool plain_esr = experiment == "ENDOR" || variant == Variant::EspPulse2D;
    const std::string_view technique = plain_esr ? "CHMO:0000328" : "CHMO:0000329";
    ex::set_technique_term(e, technique, ".par JEX and the data layout");
    struct Parameter {
        const char* key;
        const char* name;
        const char* unit; // empty: no unit
        const char* from;
    };
    static constexpr Parameter kParameters[] = {
        {"MF", "microwave_frequency", "GHz", ".par MF (GHz)"},
        {"MP", "microwave_power", "mW", ".par MP (mW)"},
        {"RMA", "modulation_amplitude", "G", ".par RMA (G)"},
        {"RRG", "receiver_gain", "", ".par RRG"},
        {"RCT", "conversion_time", "ms", ".par RCT (ms)"},
        {"RTC", "time_constant", "ms", ".par RTC (ms)"},
        {"HCF", "center_field", "G", ".par HCF (G)"},
        {"HSW", "sweep_width", "G", ".par HSW (G)"},
        {"JSD", "scans", "", ".par JSD"},
    };
    for (const auto& p : kParameters) {
        const auto v = par.number(p.key);
        if (!v) continue;
        if (*p.unit == '\0')
            common::set_plain_parameter(e, p.name, p.from, *v);
        else
            ex::set_method_parameter(e, p.name, p.unit, p.from, *v);
    }
    if (const auto te = par.number("TE"); te && *te > 0)
        ex::set_method_parameter(e, "temperature", "K", ".par TE (K)", *te);
    std::string what = fmt::format("EPR ({}), {} points", experiment, x_points);
    if (y_points > 1) what += fmt::format(" \u00d7 {} sweeps", y_points);
    if (complex) what += ", complex";
    common::add_trace_measurement(e, {0}, what, technique);
    content.experiment_facts = std::move(e);
    static constexpr std::string_view kVariants[] = {"WinEPR", "ESP cw", "ESP pulse/2D"};
    core::assurance::push_variant_feature(content.variant_features, core::VariantKind::Writer,
                                          kVariants[static_cast<std::size_t>(variant)],
                                          {core::OutputKind::Traces});
    cj::Object keys;
    keys.push_back("keys", cj::Value(static_cast<std::uint64_t>(parsed->size())));
    content.entries.push_back({"metadata", common::file_name(par_path), std::nullopt,
                               par_bytes.size(), std::nullopt, cj::Value(std::move(keys))});
    cj::Object block;
    block.push_back("points", cj::Value(x_points * y_points));
    block.push_back("values_per_point", cj::Value(per_point));
    block.push_back("dtype", cj::Value(dtype));
    block.push_back("byte_order", cj::Value(variant == Variant::WinEpr ? "little" : "big"));
    content.entries.push_back({"block", common::file_name(spc_path), std::uint64_t{0}, spc.size(),
                               std::nullopt, cj::Value(std::move(block))});
    content.member_files = {par_path, spc_path};
    content.format_version = variant == Variant::WinEpr ? "WinEPR" : "ESP";
    cj::Object parameters;
    for (const auto& entry : *parsed)
        parameters.set(entry.key, cj::Value(entry.value));
    cj::Object vendor;
    vendor.push_back("esp_parameters", cj::Value(std::move(parameters)));
    content.vendor = cj::Value(std::move(vendor));
    content.provenance = {{"traces", core::EvidenceKind::PriorArt}};
    content.size = par_bytes.size() + spc.size();
    return content;
}

class EspFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor f;
        f.id = "bruker-esp";
        f.name = "Bruker ESP/WinEPR EPR (.par/.spc)";
        f.vendor = "Bruker";
        f.extensions = {"par", "spc"};
        f.family = "epr";
        f.can_read = true;
        f.confidence = core::ReaderConfidence::High;
        f.known_gaps = {
            "The .spc file has no header: its layout (little-endian float32 for WinEPR, big-endian "
            "int32 for ESP) "
            "and point count come from the .par file; a data set without its .par file is not "
            "recognised",
            "Values are returned as stored: no normalization by scans, gain or conversion time",
        };
        return f;
    }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        const auto ext = extension_of(name);
        if (!ext || lower(*ext) != "par") return std::nullopt;
        const std::string text = core::text::well_formed_utf8(std::string_view(
            reinterpret_cast<const char*>(head.data()), std::min<std::size_t>(head.size(), 4096)));
        std::size_t hits = 0, start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            if (const auto kv =
                    params::split_key_value(std::string_view(text).substr(start, end - start));
                kv && contains(kSniffKeys, kv->first))
                ++hits;
            start = end + 1;
        }
        if (hits < 3) return std::nullopt;
        return core::FormatMatch{"bruker-esp", core::DetectConfidence::Likely, std::nullopt};
    }
    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t>,
                                            const core::OpenRequest& request) const override {
        const auto pair = esp::companion_paths(request.path);
        if (!pair) return std::nullopt;
        const auto meta = request.fs->metadata(pair->second);
        if (!meta || meta->is_dir) return std::nullopt;
        auto source = request.fs->open(pair->first);
        if (!source) return std::nullopt;
        auto len = (*source)->len();
        if (!len || *len > kMaxPar) return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*len));
        if (!(*source)->read_exact_at(0, bytes)) return std::nullopt;
        if (!esp::parse_par(decode_text(bytes))) return std::nullopt;
        return core::FormatMatch{"bruker-esp", core::DetectConfidence::Likely, std::nullopt};
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(content, read_pair(request));
        content.format = info();
        content.path = request.path;
        return core::DatasetPtr(std::make_unique<core::TraceTableDataset>(std::move(content)));
    }
    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"field-sweep", 15, 5, 15, VariantKind::Acquisition},
    {"experiment.acquisition.started_at", 0, 0, 13, VariantKind::Field},
    {"ESP", 5, 2, 5, VariantKind::FormatVersion},
    {"WinEPR", 10, 5, 10, VariantKind::FormatVersion},
    {"magnetic_field axis", 15, 5, 15, VariantKind::Layout},
    {"1D real", 12, 4, 12, VariantKind::Record},
    {"2D real", 3, 3, 3, VariantKind::Record},
    {"ESP cw", 5, 2, 5, VariantKind::Writer},
    {"WinEPR", 10, 5, 10, VariantKind::Writer},
};
constexpr core::FormatSpec kSpec{"bruker-esp", kRows, &summarize, 2, core::ReaderConfidence::High};
const core::FormatSpec* EspFormat::spec() const {
    return &kSpec;
}

} // namespace

namespace esp {

std::optional<std::pair<std::string, std::string>> companion_paths(std::string_view name) {
    const auto ext = extension_of(name);
    if (!ext || ext->size() != 3 || !core::text::is_valid_utf8(*ext)) return std::nullopt;
    const std::string low = lower(*ext);
    if (low != "par" && low != "spc") return std::nullopt;
    const bool upper =
        std::all_of(ext->begin(), ext->end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const std::string stem(name.substr(0, name.size() - 3));
    return std::pair{stem + (upper ? "PAR" : "par"), stem + (upper ? "SPC" : "spc")};
}

std::optional<std::vector<ParEntry>> parse_par(std::string_view text) {
    std::vector<ParEntry> entries;
    std::size_t known = 0, rejected = 0, start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (params::trim(line).empty()) {
            if (end == text.size()) break;
            continue;
        }
        const auto kv = params::split_key_value(line);
        const char first = kv ? kv->first.front() : '\0';
        if (kv && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
            if (contains(kParseKeys, kv->first)) ++known;
            entries.push_back({kv->first, params::unquote(kv->second)});
        } else {
            ++rejected;
        }
        if (end == text.size()) break;
    }
    if (known < 2 || entries.size() < rejected) return std::nullopt;
    return entries;
}

} // namespace esp

core::FormatPtr esp_format() {
    return std::make_shared<EspFormat>();
}

} // namespace tarnwhistle::epr
