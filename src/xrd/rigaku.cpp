#include "xrd/rigaku.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/assurance/features.hpp"
#include "core/experiment/setters.hpp"
#include "core/number_parse.hpp"
#include "core/number_text.hpp"
#include "core/source/paths.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::xrd::rigaku {

namespace cj = core::json;
namespace ex = core::experiment;

namespace {

constexpr std::string_view kFormat = "rigaku-ras";
constexpr std::uint64_t kCap = 512ull * 1024 * 1024;

core::Error corrupt(std::string_view format, std::string detail) {
    return core::error::corrupt_error(format, std::move(detail));
}

// The byte length of the Unicode white space at the front of `text`.
std::size_t leading_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto cp = core::text::decode_utf8_at(text, at);
        if (!cp || !core::text::is_white_space(cp->code_point)) break;
        at += cp->length;
    }
    return at;
}

// The pieces between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        at += leading_white_space(text.substr(at));
        if (at >= text.size()) break;
        std::size_t end = at;
        while (end < text.size()) {
            const auto cp = core::text::decode_utf8_at(text, end);
            if (cp && core::text::is_white_space(cp->code_point)) break;
            end += cp ? cp->length : 1;
        }
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::optional<std::string_view> find(const RasHeader& header, std::string_view key) {
    const auto it = header.find(std::string(key));
    if (it == header.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::uint32_t> unsigned_field(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    return core::parse_integer<std::uint32_t>(s);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string count_mismatch(std::size_t block, std::size_t rows, double declared) {
    return fmt::format("scan {}: {} data rows, MEAS_DATA_COUNT says {}", block + 1, rows,
                       core::plain_decimal(declared));
}

} // namespace

core::Result<std::optional<RasRow>> parse_data_row(std::string_view line, std::string_view label) {
    const std::string_view format = label.starts_with("RASX") ? "rigaku-rasx" : kFormat;
    std::string_view rest = line;
    while (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    const auto tokens = split_white_space(rest);
    if (tokens.empty()) return std::optional<RasRow>();
    if (tokens.size() == 1)
        return core::fail(corrupt(format, fmt::format("{}: a data row with {} values: `{}`", label,
                                                      tokens.size(), line)));
    double v[3] = {0, 0, 1};
    for (std::size_t i = 0; i < std::min<std::size_t>(tokens.size(), 3); ++i) {
        const auto n = core::parse_double(tokens[i], {.plus_sign = true, .inf_nan = true});
        if (!n)
            return core::fail(
                corrupt(format, fmt::format("{}: a value is not a number: `{}`", label, line)));
        v[i] = *n;
    }
    return std::optional<RasRow>(RasRow{v[0], v[1], v[2]});
}

std::optional<double> header_number(const RasHeader& header, std::string_view key) {
    const auto value = find(header, key);
    if (!value) return std::nullopt;
    return core::parse_double(core::text::trim_white_space(*value),
                              {.plus_sign = true, .inf_nan = true});
}

void note_commented_rows(std::size_t block, std::size_t count, std::vector<core::Finding>& findings,
                         core::VariantFeatures& variants) {
    if (count == 0) return;
    findings.push_back(
        {core::Severity::Warning, "commented_rows",
         fmt::format("scan {}: {} data rows start with `#` (commented out by hand); they are not "
                     "returned",
                     block + 1, count),
         std::nullopt});
    std::string structure = fmt::format("commented-out data rows (scan {})", block + 1);
    for (const auto& u : variants.undecoded)
        if (u.structure == structure) return;
    variants.undecoded.push_back(
        {std::move(structure), {}, fmt::format("{} rows start with `#`", count)});
}

common::XrdScan build_scan(const RasHeader& header, std::vector<RasRow> rows, std::size_t block,
                           std::vector<core::Finding>& findings, core::VariantFeatures& variants) {
    std::string axis_text(find(header, "MEAS_SCAN_AXIS_X").value_or("2Theta"));
    // θ is 83 C6 in Shift-JIS; a file decoded as Latin-1 shows those bytes as two characters.
    replace_all(axis_text, "\u0083\u00c6", "\u03b8");
    std::string name = axis_text;
    if (axis_text == "TwoTheta" || axis_text == "TwoThetaChiPhi" || axis_text == "TwoThetaTheta" ||
        axis_text == "TwoThetaOmega") {
        name = "2Theta";
    } else {
        const std::string_view head = std::string_view(axis_text).substr(0, axis_text.find('/'));
        const std::string key = ascii_lower(core::text::trim_white_space(head));
        if (key == "2\u03b8" || key == "2theta" || key == "2-theta" || key == "twotheta")
            name = "2Theta";
    }
    std::string unit(find(header, "MEAS_SCAN_UNIT_X").value_or("deg"));
    if (unit.size() >= 3 && unit.starts_with("deg")) unit = "deg";

    common::XrdScan scan;
    scan.axis = common::normalize_axis(name, unit);
    scan.intensity_unit = std::string(find(header, "MEAS_SCAN_UNIT_Y").value_or("counts"));
    std::vector<double> factors;
    scan.positions.reserve(rows.size());
    scan.intensities.reserve(rows.size());
    factors.reserve(rows.size());
    bool attenuated = false;
    for (const RasRow& r : rows) {
        scan.positions.push_back(r.position);
        scan.intensities.push_back(r.intensity);
        factors.push_back(r.attenuation);
        attenuated = attenuated || std::fabs(r.attenuation - 1.0) > 1e-12;
    }
    if (attenuated) {
        findings.push_back({core::Severity::Warning, "attenuation",
                            fmt::format("scan {}: attenuation factors other than 1; intensities "
                                        "are returned as stored (not multiplied by them)",
                                        block + 1),
                            std::nullopt});
        core::assurance::push_variant_feature(variants, core::VariantKind::Record,
                                              "attenuated points", {core::OutputKind::Traces});
    }
    core::assurance::push_variant_feature(variants, core::VariantKind::Layout, axis_text + " scan",
                                          {core::OutputKind::Traces});
    scan.channels.emplace_back(common::channel_spec("attenuation_factor", std::nullopt),
                               std::move(factors));
    scan.extra.emplace("scan_axis", cj::Value(axis_text));
    static constexpr std::pair<std::string_view, std::string_view> kExtras[] = {
        {"MEAS_SCAN_MODE", "scan_mode"},
        {"MEAS_SCAN_SPEED", "scan_speed"},
        {"MEAS_SCAN_SPEED_UNIT", "scan_speed_unit"},
        {"MEAS_SCAN_STEP", "scan_step"}};
    for (const auto& [key, field] : kExtras)
        if (const auto v = find(header, key)) scan.extra.emplace(std::string(field), cj::Value(*v));
    return scan;
}

std::vector<std::string_view> split_date_fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        const std::size_t slash = text.find('/', at);
        out.push_back(text.substr(at, slash == std::string_view::npos ? slash : slash - at));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return out;
}

std::optional<std::string> normalize_timestamp(std::string_view text) {
    const std::string_view t = core::text::trim_white_space(text);
    if (t.size() > 18 && t[4] == '-') return std::string(t);
    const std::size_t space = t.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto date = split_date_fields(t.substr(0, space));
    if (date.size() != 3) return std::nullopt;
    std::uint32_t mdy[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = unsigned_field(date[i]);
        if (!v) return std::nullopt;
        mdy[i] = *v;
    }
    std::uint64_t year = mdy[2];
    if (date[2].size() <= 2) year += 2000;
    std::vector<std::uint32_t> hms;
    std::string_view time = t.substr(space + 1);
    while (true) {
        const std::size_t colon = time.find(':');
        if (const auto v = unsigned_field(time.substr(0, colon))) hms.push_back(*v);
        if (colon == std::string_view::npos) break;
        time.remove_prefix(colon + 1);
    }
    if (hms.size() != 3) return std::nullopt;
    if (mdy[0] < 1 || mdy[0] > 12 || mdy[1] < 1 || mdy[1] > 31 || year < 1900) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, mdy[0], mdy[1], hms[0], hms[1],
                       hms[2]);
}

void apply_header_facts(core::Experiment& e, const RasHeader& header, std::string_view label) {
    const auto origin = [&](std::string_view key) { return fmt::format("{} {}", label, key); };
    static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
        {"FILE_OPERATOR", "acquisition.operator"},
        {"FILE_SAMPLE", "sample.name"},
        {"FILE_COMMENT", "acquisition.comment"},
        {"FILE_SYSTEM_NAME", "instrument.model"}};
    for (const auto& [key, path] : kTexts)
        if (const auto v = find(header, key)) ex::set_text(e, path, *v, origin(key));
    static constexpr std::pair<std::string_view, std::string_view> kTimes[] = {
        {"MEAS_SCAN_START_TIME", "acquisition.started_at"},
        {"MEAS_SCAN_END_TIME", "acquisition.ended_at"}};
    for (const auto& [key, path] : kTimes)
        if (const auto v = find(header, key))
            if (const auto ts = normalize_timestamp(*v))
                ex::set_text(e, path, *ts, origin(key) + " (local time)");
    if (const auto v = find(header, "HW_XG_TARGET_NAME"))
        common::set_text_parameter(e, "anode", *v, origin("HW_XG_TARGET_NAME"));
    const auto unit = find(header, "HW_XG_WAVE_LENGTH_UNIT");
    if (!unit || ascii_lower(*unit) == "angstrom") {
        static constexpr std::pair<std::string_view, std::string_view> kWaves[] = {
            {"HW_XG_WAVE_LENGTH_ALPHA1", "wavelength_kalpha1"},
            {"HW_XG_WAVE_LENGTH_ALPHA2", "wavelength_kalpha2"},
            {"HW_XG_WAVE_LENGTH_BETA", "wavelength_kbeta"}};
        for (const auto& [key, name] : kWaves)
            if (const auto v = header_number(header, key))
                ex::set_method_parameter(e, name, "\u00c5", origin(key), *v);
    }
    if (const auto v = header_number(header, "MEAS_COND_XG_VOLTAGE"))
        ex::set_method_parameter(e, "tube_voltage", "kV", origin("MEAS_COND_XG_VOLTAGE"), *v);
    if (const auto v = header_number(header, "MEAS_COND_XG_CURRENT"))
        ex::set_method_parameter(e, "tube_current", "mA", origin("MEAS_COND_XG_CURRENT"), *v);
    if (const auto v = find(header, "HW_COUNTER_SELECT_NAME"))
        common::set_text_parameter(e, "detector", *v, origin("HW_COUNTER_SELECT_NAME"));
}

core::JsonValue header_object(const RasHeader& header) {
    cj::Object o;
    for (const auto& [k, v] : header)
        o.push_back(k, cj::Value(v));
    return cj::Value(std::move(o));
}

core::Result<core::TraceTableContent> parse_ras(std::string_view bytes) {
    const std::string text =
        core::text::is_valid_utf8(bytes)
            ? std::string(bytes)
            : core::text::latin1_to_string(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    enum class State { Outside, Header, Data };
    State state = State::Outside;
    RasHeader header;
    std::vector<RasRow> rows;
    std::size_t commented = 0;
    std::vector<common::XrdScan> scans;
    std::vector<RasHeader> headers;
    common::XrdFileParts parts;

    const auto close_block = [&] {
        const std::size_t n = scans.size();
        if (const auto d = header_number(header, "MEAS_DATA_COUNT");
            d && std::fabs(*d - static_cast<double>(rows.size())) > 0.5)
            parts.findings.push_back({core::Severity::Warning, "count_mismatch",
                                      count_mismatch(n, rows.size(), *d), std::nullopt});
        note_commented_rows(n, commented, parts.findings, parts.variants);
        scans.push_back(build_scan(header, std::move(rows), n, parts.findings, parts.variants));
        rows.clear();
        headers.push_back(header);
    };

    std::string_view rest = text;
    while (true) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        const std::string_view marker = core::text::trim_white_space(line);
        if (marker == "*RAS_HEADER_START") {
            header.clear();
            state = State::Header;
        } else if (marker == "*RAS_HEADER_END") {
            state = State::Outside;
        } else if (marker == "*RAS_INT_START") {
            rows.clear();
            commented = 0;
            state = State::Data;
        } else if (marker == "*RAS_INT_END") {
            close_block();
            state = State::Outside;
        } else if (state == State::Data) {
            if (line.substr(leading_white_space(line)).starts_with('#')) {
                ++commented;
            } else {
                TW_TRY(row, parse_data_row(line, "RAS"));
                if (row) rows.push_back(*row);
            }
        } else if (state == State::Header && line.starts_with('*')) {
            const std::string_view body = line.substr(1);
            const std::size_t space = body.find(' ');
            const std::string_view key = core::text::trim_white_space(body.substr(0, space));
            std::string_view value = space == std::string_view::npos
                                         ? std::string_view()
                                         : core::text::trim_white_space(body.substr(space + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            header[std::string(key)] = std::string(value);
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    if (state == State::Data) {
        const std::size_t n = scans.size();
        const std::size_t total = rows.size() + commented;
        const auto d = header_number(header, "MEAS_DATA_COUNT");
        if (d && !rows.empty() && std::fabs(*d - static_cast<double>(total)) <= 0.5) {
            parts.findings.push_back(
                {core::Severity::Warning, "missing_end_marker",
                 fmt::format("scan {}: the file ends after the last data row without "
                             "*RAS_INT_END; all {} rows MEAS_DATA_COUNT declares are present",
                             n + 1, total),
                 std::nullopt});
            if (commented > 0)
                parts.findings.push_back({core::Severity::Warning, "count_mismatch",
                                          count_mismatch(n, rows.size(), *d), std::nullopt});
            note_commented_rows(n, commented, parts.findings, parts.variants);
            scans.push_back(build_scan(header, std::move(rows), n, parts.findings, parts.variants));
            headers.push_back(header);
        } else {
            std::string message = fmt::format(
                "the file ends inside data block {} (no *RAS_INT_END) after {} rows", n + 1, total);
            if (d)
                message +=
                    fmt::format(" of the {} MEAS_DATA_COUNT declares", core::plain_decimal(*d));
            return core::fail(corrupt(kFormat, std::move(message)));
        }
    }
    if (scans.empty())
        return core::fail(corrupt(kFormat, "no *RAS_INT_START \u2026 *RAS_INT_END data block"));

    core::Experiment e;
    ex::set_text(e, "instrument.vendor", "Rigaku", "the file format");
    ex::set_instrument_kind(e, "CHMO:0002105");
    apply_header_facts(e, headers.front(), "RAS header");
    if (const auto v = find(headers.front(), "FILE_VERSION")) {
        parts.format_version = fmt::format("RAS {}", *v);
        core::assurance::push_variant_feature(
            parts.variants, core::VariantKind::FormatVersion, *parts.format_version,
            {core::OutputKind::Metadata, core::OutputKind::Traces});
    }
    cj::Array vendor_blocks;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        cj::Object details;
        details.push_back("keys", cj::Value(static_cast<std::uint64_t>(headers[i].size())));
        parts.entries.push_back({"block", fmt::format("scan {}", i + 1), std::nullopt, std::nullopt,
                                 std::nullopt, cj::Value(std::move(details))});
        vendor_blocks.push_back(header_object(headers[i]));
    }
    cj::Object vendor;
    vendor.push_back("ras", cj::Value(std::move(vendor_blocks)));
    parts.vendor = cj::Value(std::move(vendor));
    parts.checks_performed = "every data block parsed; row counts checked against MEAS_DATA_COUNT";
    return common::build_dataset(std::move(scans), std::move(e), std::move(parts));
}

namespace {

class RasFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "rigaku-ras";
        d.name = "Rigaku RAS";
        d.vendor = "Rigaku";
        d.extensions = {"ras"};
        d.family = "diffraction";
        d.can_read = true;
        d.confidence = core::ReaderConfidence::Medium;
        d.known_gaps = {"Intensities are returned as stored; the attenuation column is a separate "
                        "channel and is not applied (a file with factors other than 1 is "
                        "flagged)"};
        return d;
    }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
        if (text.starts_with("*RAS_DATA_START"))
            return core::FormatMatch{"rigaku-ras", core::DetectConfidence::Definite, std::nullopt};
        if (core::source::has_extension(name, {"ras"}) && text.starts_with("*RAS"))
            return core::FormatMatch{"rigaku-ras", core::DetectConfidence::Likely, std::nullopt};
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return common::open_whole(request, kFormat, kCap, info(), parse_ras);
    }
    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"experiment.acquisition.started_at", 4, 4, 9, VariantKind::Field},
    {"experiment.instrument.model", 1, 1, 4, VariantKind::Field},
    {"RAS 1", 5, 4, 5, VariantKind::FormatVersion},
    {"RAS 1.0000000000", 2, 2, 4, VariantKind::FormatVersion},
    {"2\u03b8/\u03b8 scan", 1, 1, 1, VariantKind::Layout},
    {"Theta/2-Theta scan", 1, 1, 3, VariantKind::Layout},
    {"TwoThetaOmega scan", 2, 1, 2, VariantKind::Layout},
    {"TwoThetaTheta scan", 3, 3, 3, VariantKind::Layout},
    {"angle axis", 1, 1, 3, VariantKind::Record},
    {"two_theta axis", 6, 5, 6, VariantKind::Record},
    {"intensity in counts", 7, 6, 9, VariantKind::SampleLayout},
};
constexpr core::FormatSpec kSpec{"rigaku-ras", kRows, &common::summarize, 3,
                                 core::ReaderConfidence::Medium};
const core::FormatSpec* RasFormat::spec() const {
    return &kSpec;
}

} // namespace

core::FormatPtr ras_format() {
    return std::make_shared<RasFormat>();
}

} // namespace tarnwhistle::xrd::rigaku
