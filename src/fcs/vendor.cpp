#include "fcs/vendor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "fcs/keyword_lookup.hpp"
#include "fcs/summary_spillover.hpp"

namespace tarnwhistle::fcs::vendor {

using core::json::Array;
using core::json::Object;
using dataset::keyword_raw;
using dataset::keyword_text;
using keywords::FcsParameter;

namespace {

bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::vector<std::string_view> alnum_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && !is_alnum(text[pos]))
            ++pos;
        const auto begin = pos;
        while (pos < text.size() && is_alnum(text[pos]))
            ++pos;
        if (pos > begin) words.push_back(text.substr(begin, pos - begin));
    }
    return words;
}

struct FamilyTexts {
    std::string_view name, vendor, technology;
};

FamilyTexts texts(WriterFamily family) {
    switch (family) {
    case WriterFamily::BdFacsDiva:
        return {"bd-facsdiva", "BD Biosciences", "conventional"};
    case WriterFamily::BdSpectral:
        return {"bd-spectral", "BD Biosciences", "spectral"};
    case WriterFamily::CytekSpectral:
        return {"cytek-spectral", "Cytek Biosciences", "spectral"};
    case WriterFamily::BeckmanCytoflex:
        return {"beckman-cytoflex", "Beckman Coulter", "conventional"};
    case WriterFamily::SonySpectral:
        return {"sony-spectral", "Sony Biotechnology", "spectral"};
    case WriterFamily::SonySorter:
        return {"sony-sorter", "Sony Biotechnology", "conventional"};
    case WriterFamily::MassCytometry:
        return {"mass-cytometry", "Standard BioTools (formerly Fluidigm, DVS Sciences)", "mass"};
    }
    return {};
}

void copy_text(Object& object, const file::FcsDataSet& ds, std::string_view keyword,
               std::string key) {
    if (auto value = keyword_text(ds, keyword)) object.set(std::move(key), std::move(*value));
}

// Detector and imaging-feature facts of BD's full-spectrum writers.
void bd_spectral_keys(Object& platform, const file::FcsDataSet& ds) {
    const auto unmixed = bd_spectral_unmixed_list(ds);
    Object unmixing;
    unmixing.push_back("stored", !unmixed.empty());
    if (!unmixed.empty()) {
        Array names(unmixed.begin(), unmixed.end());
        unmixing.push_back("parameters", std::move(names));
    }
    copy_text(unmixing, ds, "BDSPECTRAL UNMIXING METHOD", "method");
    if (const auto apply = keyword_text(ds, "BDSPECTRAL APPLY")) {
        unmixing.push_back("applied", core::text::equals_ignore_ascii_case(*apply, "true"));
    }
    platform.set("unmixing", std::move(unmixing));

    std::uint64_t detectors = 0;
    if (const auto matrix = dataset::compensation_matrix(ds)) {
        detectors = matrix->parameters.size();
    } else {
        for (const auto& p : ds.parameters) {
            const auto kind = parameter_kind(p, WriterFamily::BdSpectral);
            if (p.detector && (!p.feature || *p.feature == "Area") && kind != "time" &&
                kind != "scatter") {
                ++detectors;
            }
        }
    }
    if (detectors != 0) platform.set("detector_count", detectors);

    std::vector<std::string> features;
    for (const auto& p : ds.parameters) {
        if (p.feature && *p.feature != "Area" && *p.feature != "Width" && *p.feature != "Height") {
            features.push_back(*p.feature);
        }
    }
    std::sort(features.begin(), features.end());
    features.erase(std::unique(features.begin(), features.end()), features.end());
    if (!features.empty()) {
        platform.set("imaging_features", Array(features.begin(), features.end()));
    }
    copy_text(platform, ds, "CYTOMETER CONFIGURATION NAME", "cytometer_configuration");
}

// Whether the data set's compensation matrix is the identity (a raw-detector file).
bool identity_matrix(const file::FcsDataSet& ds) {
    const auto matrix = dataset::compensation_matrix(ds);
    if (!matrix) return false;
    for (std::size_t i = 0; i < matrix->matrix.size(); ++i) {
        const auto& row = matrix->matrix[i];
        for (std::size_t j = 0; j < row.size(); ++j) {
            const double d = i == j ? 1.0 : 0.0;
            if (!(std::fabs(row[j] - d) < 1e-12)) return false;
        }
    }
    return true;
}

bool has_raw_type(const file::FcsDataSet& ds) {
    return std::any_of(ds.parameters.begin(), ds.parameters.end(), [&](const FcsParameter& p) {
        const auto type = keyword_raw(ds, fmt::format("$P{}TYPE", p.index));
        return type && type->find("Raw") != std::string_view::npos;
    });
}

// Full-spectrum detectors grouped by laser, and whether the values are raw detector signals.
void cytek_keys(Object& platform, const file::FcsDataSet& ds) {
    std::map<std::string, std::vector<std::string>> by_laser;
    std::uint64_t count = 0;
    for (const auto& p : ds.parameters) {
        const auto code = cytek_laser_code(p.name);
        if (!code) continue;
        by_laser[cytek_laser_name(ds, *code)].push_back(p.name);
        ++count;
    }
    const bool grouped = !by_laser.empty();
    if (grouped) {
        platform.set("detector_count", count);
        Object lasers;
        for (auto& [laser, names] : by_laser)
            lasers.push_back(laser, Array(names.begin(), names.end()));
        platform.set("detectors_by_laser", std::move(lasers));
    }
    Object unmixing;
    if (!grouped) {
        unmixing.push_back("stored", true);
        unmixing.push_back("note",
                           "parameters are fluorochromes, not detectors: the file holds unmixed "
                           "values");
    } else {
        unmixing.push_back("stored", false);
        if (identity_matrix(ds) || has_raw_type(ds)) {
            unmixing.push_back("note",
                               "values are raw full-spectrum detector signals; unmixing into "
                               "fluorochromes happens in SpectroFlo (or FlowJo) with reference "
                               "controls and is not stored in this file");
        }
    }
    platform.set("unmixing", std::move(unmixing));
    copy_text(platform, ds, "USERSETTINGNAME", "user_setting");
    copy_text(platform, ds, "GROUPNAME", "group");
    copy_text(platform, ds, "TUBENAME", "tube");
}

void cytoflex_keys(Object& platform, const file::FcsDataSet& ds) {
    copy_text(platform, ds, "TBNM", "tube");
    copy_text(platform, ds, "CGNM", "group");
    copy_text(platform, ds, "PLTNO", "plate_number");
    if (const auto channels = keyword_text(ds, "COMPCHH")) {
        // Tab-separated, not comma: channel names may hold commas; empty pieces stay.
        Array pieces;
        std::size_t pos = 0;
        while (true) {
            const auto tab = channels->find('\t', pos);
            pieces.emplace_back(channels->substr(pos, tab == std::string::npos ? tab : tab - pos));
            if (tab == std::string::npos) break;
            pos = tab + 1;
        }
        platform.set("compensation_channels", std::move(pieces));
    }
}

void sony_keys(Object& platform, const file::FcsDataSet& ds) {
    const auto count = std::count_if(ds.parameters.begin(), ds.parameters.end(), [](const auto& p) {
        return p.display && p.display->starts_with("Logarithmic");
    });
    if (count != 0) platform.set("log_display_parameters", static_cast<std::uint64_t>(count));
}

void mass_keys(Object& platform, const file::FcsDataSet& ds) {
    Array isotopes;
    Object markers;
    for (const auto& p : ds.parameters) {
        const auto channel = isotope_channel(p.name);
        if (!channel) continue;
        auto label = channel->label();
        if (p.long_name) {
            if (auto marker = marker_after_label(*p.long_name, channel->element, channel->mass)) {
                markers.set(label, std::move(*marker));
            }
        }
        isotopes.emplace_back(std::move(label));
    }
    platform.set("mass_channel_count", static_cast<std::uint64_t>(isotopes.size()));
    platform.set("isotopes", std::move(isotopes));
    platform.set("markers_by_isotope", std::move(markers));
    platform.set("note", "values are ion counts per metal isotope (no spillover in the optical "
                         "sense); arcsinh(x / 5) is the customary transform");
}

void bd_facsdiva_keys(Object& platform, const file::FcsDataSet& ds) {
    copy_text(platform, ds, "EXPERIMENT NAME", "experiment");
    copy_text(platform, ds, "TUBE NAME", "tube");
    copy_text(platform, ds, "CYTOMETER CONFIG NAME", "cytometer_configuration");
    copy_text(platform, ds, "CST SETUP STATUS", "cst_setup_status");
    copy_text(platform, ds, "APPLY COMPENSATION", "compensation_applied_in_acquisition");
}

struct LaserName {
    std::string_view code, match, fallback;
};

constexpr std::array<LaserName, 5> kLasers{{
    {"UV", "UV", "UV"},
    {"V", "VIOLET", "Violet"},
    {"B", "BLUE", "Blue"},
    {"YG", "YELLOWGREEN", "YellowGreen"},
    {"R", "RED", "Red"},
}};

constexpr std::array<std::string_view, 83> kElements{
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni",
    "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo",
    "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba",
    "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",
    "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi"};

} // namespace

std::string_view family_name(WriterFamily family) {
    return texts(family).name;
}

std::optional<WriterFamily> detect_family(const file::FcsDataSet& ds) {
    const auto u = core::text::to_ascii_upper(keyword_text(ds, "$CYT").value_or(""));
    const auto c = keyword_text(ds, "CREATOR").value_or("");
    for (const auto word : alnum_words(u)) {
        if (word == "CYTOF" || word == "HELIOS" || word == "FLUIDIGM" || word == "DVSSCIENCES") {
            return WriterFamily::MassCytometry;
        }
    }
    const auto isotopes = std::count_if(ds.parameters.begin(), ds.parameters.end(),
                                        [](const auto& p) { return isotope_channel(p.name); });
    if (isotopes > 2) return WriterFamily::MassCytometry;
    if (c.starts_with("SpectroFlo")) return WriterFamily::CytekSpectral;
    if (u == "AURORA" || u.starts_with("NORTHERN LIGHTS") || u.starts_with("NL-")) {
        return WriterFamily::CytekSpectral;
    }
    if (keyword_raw(ds, "CYTEXPERTFIL") || u.starts_with("CYTOFLEX")) {
        return WriterFamily::BeckmanCytoflex;
    }
    const std::string_view m = std::string_view(u).starts_with("LE-")
                                   ? std::string_view(u).substr(3)
                                   : std::string_view(u);
    static constexpr std::array<std::string_view, 3> kSonySpectral{"SA3800", "ID7000", "SP6800"};
    static constexpr std::array<std::string_view, 2> kSonySorter{"SH800", "MA900"};
    if (starts_with_any(kSonySpectral, m)) return WriterFamily::SonySpectral;
    if (starts_with_any(kSonySorter, m)) return WriterFamily::SonySorter;
    if (c.starts_with("BD FACSChorus") || bd_spectral_unmixed(ds)) return WriterFamily::BdSpectral;
    if (c.starts_with("BD FACSDiva")) return WriterFamily::BdFacsDiva;
    return std::nullopt;
}

std::optional<Object> laser_facts(const file::FcsDataSet& ds, std::uint32_t n) {
    auto name = keyword_text(ds, fmt::format("LASER{}NAME", n));
    if (!name) return std::nullopt;
    Object laser;
    laser.push_back("name", std::move(*name));
    const auto number = [&](std::string_view suffix) -> std::optional<double> {
        const auto text = keyword_text(ds, fmt::format("LASER{}{}", n, suffix));
        return text ? keywords::parse_finite(*text) : std::nullopt;
    };
    if (const auto delay = number("DELAY")) laser.push_back("delay", *delay);
    if (const auto asf = number("ASF")) laser.push_back("area_scaling_factor", *asf);
    return laser;
}

std::optional<Object> platform_facts(const file::FcsDataSet& ds) {
    const auto family = detect_family(ds);
    if (!family) return std::nullopt;
    const auto t = texts(*family);
    Object platform;
    platform.push_back("family", t.name);
    platform.push_back("vendor", t.vendor);
    platform.push_back("technology", t.technology);
    copy_text(platform, ds, "$CYT", "model");
    if (auto software = keyword_text(ds, "CREATOR")) {
        platform.set("software", std::move(*software));
    } else if (*family == WriterFamily::BeckmanCytoflex) {
        platform.set("software", "CytExpert");
    }
    Array lasers;
    for (std::uint32_t n = 1; n <= 12; ++n) {
        if (auto laser = laser_facts(ds, n)) lasers.emplace_back(std::move(*laser));
    }
    if (!lasers.empty()) platform.set("lasers", std::move(lasers));
    switch (*family) {
    case WriterFamily::BdFacsDiva:
        bd_facsdiva_keys(platform, ds);
        break;
    case WriterFamily::BdSpectral:
        bd_spectral_keys(platform, ds);
        break;
    case WriterFamily::CytekSpectral:
        cytek_keys(platform, ds);
        break;
    case WriterFamily::BeckmanCytoflex:
        cytoflex_keys(platform, ds);
        break;
    case WriterFamily::SonySpectral:
    case WriterFamily::SonySorter:
        sony_keys(platform, ds);
        break;
    case WriterFamily::MassCytometry:
        mass_keys(platform, ds);
        break;
    }
    return platform;
}

std::string_view parameter_kind(const FcsParameter& p, std::optional<WriterFamily> family) {
    const std::string_view n = core::text::trim_white_space(p.name);
    const auto u = core::text::to_ascii_upper(n);
    const std::string_view v(u);
    if (v == "TIME" || (v.size() > 4 && v.starts_with("TIME "))) return "time";
    if (v.size() >= 3 && (v.starts_with("FSC") || v.starts_with("SSC") || v.starts_with("FS ") ||
                          v.starts_with("SS "))) {
        return "scatter";
    }
    if (family == WriterFamily::CytekSpectral && cytek_laser_code(n)) return "spectral_detector";
    if (family == WriterFamily::MassCytometry) {
        if (isotope_channel(n)) return "mass";
        if (v.size() < 4) return "other";
        if (v.starts_with("BCKG")) return "background";
        if (v == "WIDTH" || v == "CENTER" || v == "OFFSET" || v == "RESIDUAL") {
            return "gaussian_parameter";
        }
        if (v == "EVENT_LENGTH") return "event_length";
        return "other";
    }
    if ((v.size() >= 2 && v.starts_with("FL")) || v.find('-') != std::string_view::npos ||
        p.long_name) {
        return "fluorescence";
    }
    return "other";
}

std::string IsotopeChannel::label() const {
    return fmt::format("{}{}", mass, element);
}

std::optional<IsotopeChannel> isotope_channel(std::string_view name) {
    const auto t = core::text::trim_white_space(name);
    if (t.size() < 2 || !(t.ends_with("Di") || t.ends_with("Dd"))) return std::nullopt;
    const auto body = t.substr(0, t.size() - 2);
    const auto element = leading_letters(body);
    const auto digits = body.substr(element.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
        return std::nullopt;
    }
    const auto mass = core::parse_integer<std::uint32_t>(digits);
    if (!mass || *mass < 75 || *mass > 209) return std::nullopt;
    if (std::find(kElements.begin(), kElements.end(), element) == kElements.end()) {
        return std::nullopt;
    }
    return IsotopeChannel{element, *mass};
}

std::optional<std::string> marker_after_label(std::string_view text, std::string_view element,
                                              std::uint32_t mass) {
    auto t = core::text::trim_white_space(text);
    const auto label = fmt::format("{}{}", mass, element);
    if (!t.starts_with(label)) return std::nullopt;
    t.remove_prefix(label.size());
    while (!t.empty() && (t.front() == ' ' || t.front() == '-' || t.front() == '_'))
        t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string_view> cytek_laser_code(std::string_view name) {
    const auto part = name.substr(0, name.find('-'));
    const auto letters = leading_letters(part);
    const auto digits = part.substr(letters.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
        return std::nullopt;
    }
    for (const auto& laser : kLasers) {
        if (letters == laser.code) return laser.code;
    }
    return std::nullopt;
}

std::string cytek_laser_name(const file::FcsDataSet& ds, std::string_view code) {
    const auto known = std::find_if(kLasers.begin(), kLasers.end(),
                                    [&](const LaserName& l) { return l.code == code; });
    const std::string_view match = known != kLasers.end() ? known->match : code;
    const std::string_view fallback = known != kLasers.end() ? known->fallback : code;
    for (std::uint32_t n = 1; n <= 12; ++n) {
        auto value = keyword_text(ds, fmt::format("LASER{}NAME", n));
        if (!value) continue;
        std::string normalised;
        for (const char c : *value) {
            if (c != ' ' && c != '-' && c != '_') normalised.push_back(core::text::ascii_upper(c));
        }
        if (normalised == match) return std::move(*value);
    }
    return std::string(fallback);
}

std::string leading_letters(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() &&
           ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z'))) {
        ++n;
    }
    return std::string(text.substr(0, n));
}

bool starts_with_any(std::span<const std::string_view> prefixes, std::string_view text) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return text.starts_with(prefix); });
}

std::optional<std::string_view> bd_spectral_unmixed(const file::FcsDataSet& ds) {
    return keyword_raw(ds, "BDSPECTRAL UNMIXED");
}

std::vector<std::string> bd_spectral_unmixed_list(const file::FcsDataSet& ds) {
    std::vector<std::string> names;
    const auto value = keyword_text(ds, "BDSPECTRAL UNMIXED");
    if (!value) return names;
    std::string_view rest(*value);
    while (true) {
        const auto comma = rest.find(',');
        const auto piece = core::text::trim_white_space(rest.substr(0, comma));
        if (!piece.empty()) names.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

} // namespace tarnwhistle::fcs::vendor
