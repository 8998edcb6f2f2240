#include "mzml/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::mzml {
namespace {

constexpr std::size_t kSummaryChunk = 512;

struct ActivationTerm {
    std::string_view accession;
    std::string_view name;
};
constexpr ActivationTerm kActivationTerms[] = {
    {"MS:1000133", "CID"},
    {"MS:1000433", "CID"},
    {"MS:1002472", "CID"},
    {"MS:1000422", "HCD"},
    {"MS:1002481", "HCD"},
    {"MS:1000598", "ETD"},
    {"MS:1000250", "ECD"},
    {"MS:1000262", "IRMPD"},
    {"MS:1000435", "PD"},
    {"MS:1003246", "UVPD"},
    {"MS:1000599", "PQD"},
    {"MS:1000136", "SID"},
    {"MS:1003247", "NETD"},
    {"MS:1003294", "EAD"},
    {"MS:1000282", "SORI"},
    {"MS:1000242", "BIRD"},
    {"MS:1001880", "ISCID"},
    {"MS:1002000", "LIFT"},
    {"MS:1000134", "PLASMA-DESORPTION"},
    {"MS:1000135", "PSD"},
    {"MS:1002678", "SUPPLEMENTAL-HCD"},
    {"MS:1002679", "SUPPLEMENTAL-CID"},
};

const xml::XmlElement* last_child(const xml::XmlElement& e, std::string_view name) {
    const xml::XmlElement* found = nullptr;
    for (const auto& c : e.children)
        if (c.name == name) found = &c;
    return found;
}

std::optional<std::string> activation_name(const ParamList& params) {
    const auto names = activation_terms(params);
    if (names.empty()) return std::nullopt;
    const auto has = [&](std::string_view n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    if (has("ETD") && has("SUPPLEMENTAL-HCD")) return "ETHCD";
    if (has("ETD") && has("SUPPLEMENTAL-CID")) return "ETCID";
    std::vector<std::string> kept;
    for (const auto& n : names)
        if (!n.starts_with("SUPPLEMENTAL")) kept.push_back(n);
    if (kept.empty()) return names.front();
    std::string out = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i)
        out += "+" + kept[i];
    return out;
}

std::optional<std::int32_t> charge_of(const ParamList& params) {
    const auto* p = find_param(params, "MS:1000041");
    if (!p) return std::nullopt;
    auto v = core::parse_double(core::text::trim_white_space(p->value));
    if (!v) return std::nullopt;
    if (std::isnan(*v)) return 0;
    const double t = std::trunc(*v);
    if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

// The array length that imzML-style array locations give, when the element names none itself.
std::uint64_t located_array_length(const xml::XmlElement& element, const ParamGroups& groups) {
    const auto* list = element.child("binaryDataArrayList");
    if (!list) return 0;
    for (const auto& array : list->children) {
        if (array.name != "binaryDataArray" || is_placeholder_array(array)) continue;
        const auto params = collect_params(array.children, groups);
        const auto unsigned_of = [&](std::string_view acc) -> std::optional<std::uint64_t> {
            const auto* p = find_param(params, acc);
            return p ? xml::parse_unsigned(p->value) : std::nullopt;
        };
        if (unsigned_of("IMS:1000102") && unsigned_of("IMS:1000104"))
            if (auto n = unsigned_of("IMS:1000103")) return *n;
        const auto* name = find_param(params, "MS:1002841");
        if (name && !core::text::trim_white_space(name->value).empty() && unsigned_of("MS:1002842"))
            if (auto n = unsigned_of("MS:1002843")) return *n;
    }
    return 0;
}

} // namespace

std::optional<std::uint64_t> scan_number_from_id(std::string_view id) {
    std::size_t from = 0;
    while (true) {
        const auto at = id.find("scan=", from);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t end = at + 5;
        while (end < id.size() && id[end] >= '0' && id[end] <= '9')
            ++end;
        if (end > at + 5)
            if (auto n = core::parse_integer<std::uint64_t>(id.substr(at + 5, end - at - 5)))
                return n;
        from = at + 1;
    }
}

std::vector<std::string> activation_terms(const ParamList& params) {
    std::vector<std::string> out;
    for (const auto& p : params)
        for (const auto& t : kActivationTerms)
            if (p.accession == t.accession) {
                out.emplace_back(t.name);
                break;
            }
    return out;
}

core::Result<xml::XmlElement> open_spectrum(const MzmlDocument& doc, const core::SourcePtr* source,
                                            std::uint64_t index, bool headers_only) {
    if (index >= doc.spectra.size())
        return core::fail(core::error::usage_error(fmt::format(
            "spectrum index {} out of range (file has {} spectra)", index, doc.spectra.size())));
    const auto& entry = doc.spectra[index];
    std::vector<std::string_view> stop;
    if (headers_only && !doc.storage.companion_fs) stop.push_back("binaryDataArrayList");
    core::Result<xml::XmlElement> element =
        source ? xml::expect_start(*source, entry.offset, "spectrum", stop, headers_only, "mzml")
               : scan::open_element_at(*doc.fs, doc.name, entry.offset, "spectrum", stop,
                                       headers_only, "mzml");
    if (!element) return element;
    // An offset that names another spectrum than its entry would silently serve the wrong data.
    const auto* id = element->attribute("id");
    if (!entry.id.empty() && (!id || *id != entry.id))
        return core::fail(core::error::corrupt_error(
            "mzml",
            fmt::format("spectrum {} ({}): the element at its offset is {}", index, entry.id,
                        id ? *id : std::string("a spectrum without id")),
            entry.offset));
    if (!headers_only && element->truncated)
        return core::fail(core::error::corrupt_error(
            "mzml",
            fmt::format("spectrum {} ({}) is cut off by the end of the file", index, entry.id),
            entry.offset));
    return element;
}

HeaderRead read_spectrum_header(const xml::XmlElement& element, const ParamGroups& groups,
                                std::uint64_t index) {
    HeaderRead out;
    auto& h = out.header;
    h.index = index;
    const ParamList params = collect_params(element.children, groups);
    const auto* id = element.attribute("id");
    if (id && !id->empty()) h.native_id = *id;
    const auto number = id ? scan_number_from_id(*id) : std::nullopt;
    h.scan_number = number ? *number : index + 1;

    if (const auto* length = element.attribute("defaultArrayLength"))
        if (auto n = xml::parse_unsigned(*length); n && *n != 0) out.array_length = *n;
    if (out.array_length == 0) out.array_length = located_array_length(element, groups);

    h.ms_level = 0;
    if (const auto* level = find_param(params, "MS:1000511")) {
        auto n = xml::parse_unsigned(level->value);
        if (n && *n != 0 && *n <= UINT32_MAX) h.ms_level = static_cast<std::uint32_t>(*n);
    }
    if (h.ms_level == 0 && has_param(params, "MS:1000579")) h.ms_level = 1;
    h.centroided = has_param(params, "MS:1000127");
    if (has_param(params, "MS:1000130"))
        h.polarity = core::Polarity::Positive;
    else if (has_param(params, "MS:1000129"))
        h.polarity = core::Polarity::Negative;
    h.total_ion_current = param_number(params, "MS:1000285");
    h.base_peak_mz = param_number(params, "MS:1000504");
    h.base_peak_intensity = param_number(params, "MS:1000505");
    const auto low = param_number(params, "MS:1000528");
    const auto high = param_number(params, "MS:1000527");
    if (low && high) h.extra["observed_mz_range"] = core::json::Array{*low, *high};

    if (const auto* scan_list = element.child("scanList")) {
        std::vector<const xml::XmlElement*> scans;
        for (const auto& c : scan_list->children)
            if (c.name == "scan") scans.push_back(&c);
        if (scans.size() >= 2) h.extra["scan_count"] = static_cast<std::uint64_t>(scans.size());
        if (!scans.empty()) {
            const auto& scan = *scans.front();
            const ParamList sp = collect_params(scan.children, groups);
            if (const auto* rt = find_param(sp, "MS:1000016")) {
                if (auto v = param_number(sp, "MS:1000016")) {
                    const auto factor = time_unit_factor(*rt);
                    h.rt_s = *v * (factor ? *factor : 60.0);
                }
            }
            if (const auto* filter = find_param(sp, "MS:1000512")) h.scan_filter = filter->value;
            if (auto v = param_number(sp, "MS:1000927")) h.extra["ion_injection_time_ms"] = *v;
            h.inverse_reduced_mobility = param_number(sp, "MS:1002815");
            if (h.polarity == core::Polarity::Unknown) {
                if (has_param(sp, "MS:1000130"))
                    h.polarity = core::Polarity::Positive;
                else if (has_param(sp, "MS:1000129"))
                    h.polarity = core::Polarity::Negative;
            }
            const auto x = param_number(sp, "IMS:1000050");
            const auto y = param_number(sp, "IMS:1000051");
            if (x && y) {
                core::json::Array pos{*x, *y};
                if (auto z = param_number(sp, "IMS:1000052")) pos.emplace_back(*z);
                h.extra["position"] = std::move(pos);
            }
            if (const auto* ref = scan.attribute("instrumentConfigurationRef"))
                h.extra["instrument_configuration"] = *ref;
            if (const auto* windows = scan.child("scanWindowList"))
                if (const auto* window = windows->child("scanWindow")) {
                    const ParamList wp = collect_params(window->children, groups);
                    const auto lo = param_number(wp, "MS:1000501");
                    const auto hi = param_number(wp, "MS:1000500");
                    if (lo && hi) h.scan_window_mz = std::pair(*lo, *hi);
                }
        }
    }
    if (const auto* precursors = element.child("precursorList"))
        if (const auto* precursor = last_child(*precursors, "precursor")) {
            if (const auto* ref = precursor->attribute("spectrumRef"))
                h.extra["precursor_spectrum_ref"] = *ref;
            if (const auto* window = precursor->child("isolationWindow")) {
                const ParamList wp = collect_params(window->children, groups);
                if (auto target = param_number(wp, "MS:1000827")) {
                    const double lower = param_number(wp, "MS:1000828").value_or(0.0);
                    const double upper = param_number(wp, "MS:1000829").value_or(0.0);
                    h.isolation_window_mz = std::pair(*target - lower, *target + upper);
                    h.extra["isolation_target_mz"] = *target;
                }
            }
            if (const auto* ions = precursor->child("selectedIonList"))
                if (const auto* ion = ions->child("selectedIon")) {
                    const ParamList ip = collect_params(ion->children, groups);
                    h.precursor_mz = param_number(ip, "MS:1000744");
                    h.precursor_charge = charge_of(ip);
                    h.precursor_intensity = param_number(ip, "MS:1000042");
                    if (!h.inverse_reduced_mobility)
                        h.inverse_reduced_mobility = param_number(ip, "MS:1002815");
                }
            if (const auto* activation = precursor->child("activation")) {
                const ParamList ap = collect_params(activation->children, groups);
                h.activation = activation_name(ap);
                h.collision_energy = param_number(ap, "MS:1000045");
                if (!h.collision_energy) h.collision_energy = param_number(ap, "MS:1000138");
            }
        }
    if (!h.rt_s) h.extra["retention_time_missing"] = true;
    return out;
}

core::Result<core::Spectrum> read_spectrum(const MzmlDocument& doc, std::uint64_t index,
                                           std::uint32_t default_level) {
    TW_TRY(element, open_spectrum(doc, nullptr, index, false));
    const ParamList params = collect_params(element.children, doc.param_groups);
    if (has_param(params, "MS:1000804"))
        return core::fail(core::error::unsupported_error(
            fmt::format("spectrum {} is an optical (electromagnetic radiation) spectrum, with "
                        "wavelengths instead of m/z values",
                        index),
            "It comes from an optical detector such as a PDA, not the mass spectrometer. "
            "`tarnwhistle scans FILE --ms-level 1` lists the mass spectra, and `tarnwhistle trace "
            "FILE` reads the chromatograms the file stores, which can include the detector's.",
            "mzml"));
    auto read = read_spectrum_header(element, doc.param_groups, index);
    if (read.header.ms_level == 0) read.header.ms_level = default_level;
    const auto offset = doc.spectra[index].offset;
    TW_TRY(arrays, read_binary_arrays(element.children, doc.param_groups, read.array_length, offset,
                                      doc.storage));
    std::vector<double>* mz = nullptr;
    std::vector<double>* intensity = nullptr;
    core::json::Array others;
    for (auto& a : arrays) {
        if (a.name == "mz" && !mz)
            mz = &a.values;
        else if (a.name == "intensity" && !intensity)
            intensity = &a.values;
        else
            others.emplace_back(a.name);
    }
    const std::size_t n_mz = mz ? mz->size() : 0;
    const std::size_t n_int = intensity ? intensity->size() : 0;
    if (n_mz != n_int)
        return core::fail(core::error::corrupt_error(
            "mzml",
            fmt::format("spectrum {}: m/z array has {} values, intensity array {}", index, n_mz,
                        n_int),
            offset));
    if (!others.empty()) read.header.extra["other_arrays"] = std::move(others);
    core::Spectrum spectrum;
    static_cast<core::ScanHeader&>(spectrum) = std::move(read.header);
    if (mz) spectrum.mz = std::move(*mz);
    spectrum.intensity.resize(n_int);
    for (std::size_t i = 0; i < n_int; ++i)
        spectrum.intensity[i] = static_cast<float>((*intensity)[i]);
    return spectrum;
}

core::Result<std::vector<SpectrumSummary>> build_spectrum_summaries(const MzmlDocument& doc,
                                                                    std::uint32_t default_level) {
    const std::size_t n = doc.spectra.size();
    const std::size_t chunks = (n + kSummaryChunk - 1) / kSummaryChunk;
    using Chunk = core::Result<std::vector<SpectrumSummary>>;
    auto results = core::parallel::parallel_map(chunks, [&](std::size_t c) -> Chunk {
        auto source = doc.fs->open(doc.name);
        if (!source) return core::fail(core::error::io_error(doc.name, source.error()));
        std::vector<SpectrumSummary> out;
        const std::size_t end = std::min(n, (c + 1) * kSummaryChunk);
        for (std::size_t i = c * kSummaryChunk; i < end; ++i) {
            TW_TRY(element, open_spectrum(doc, &*source, i, true));
            auto read = read_spectrum_header(element, doc.param_groups, i);
            SpectrumSummary s;
            s.rt_s = read.header.rt_s;
            s.polarity = std::string(core::polarity_name(read.header.polarity));
            s.points = read.array_length;
            s.ms_level = read.header.ms_level == 0 ? default_level : read.header.ms_level;
            s.centroided = read.header.centroided;
            out.push_back(std::move(s));
        }
        return out;
    });
    std::vector<SpectrumSummary> all;
    all.reserve(n);
    for (auto& r : results) {
        if (!r) return core::fail(r.error());
        all.insert(all.end(), r->begin(), r->end());
    }
    return all;
}

} // namespace tarnwhistle::mzml
