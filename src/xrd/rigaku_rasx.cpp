// RASX archives of Rigaku software: profile texts with the RAS row syntax, and measurement
// conditions in XML that become the same header a RAS block carries.

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "core/experiment/setters.hpp"
#include "core/source/paths.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/document.hpp"
#include "xrd/rigaku.hpp"

namespace tarnwhistle::xrd::rigaku {

namespace cj = core::json;
using core::xml::Node;

namespace {

constexpr std::string_view kFormat = "rigaku-rasx";

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::pair<std::string_view, std::string_view> split_folder(std::string_view name) {
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) return {{}, name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

std::string_view strip_suffixes(std::string_view s, std::string_view suffix) {
    while (s.ends_with(suffix))
        s.remove_suffix(suffix.size());
    return s;
}

bool names_conditions(std::string_view lower) {
    return lower.starts_with("mesurementconditions") || lower.starts_with("measurementconditions");
}

bool has_zip_signature(std::span<const std::uint8_t> head) {
    const std::string_view h(reinterpret_cast<const char*>(head.data()), head.size());
    return h.starts_with("PK\x03\x04") || h.starts_with("PK\x05\x06") ||
           h.starts_with("PK\x07\x08PK\x03\x04");
}

// Elements of the conditions document that become header keys, found by parent and name.
struct ConditionKey {
    std::string_view parent;
    std::string_view element;
    std::string_view key;
};
constexpr ConditionKey kConditionKeys[] = {
    {"GeneralInformation", "Operator", "FILE_OPERATOR"},
    {"GeneralInformation", "SampleName", "FILE_SAMPLE"},
    {"GeneralInformation", "Comment", "FILE_COMMENT"},
    {"GeneralInformation", "SystemName", "FILE_SYSTEM_NAME"},
    {"GeneralInformation", "Version", "FILE_VERSION"},
    {"XrayGenerator", "TargetName", "HW_XG_TARGET_NAME"},
    {"XrayGenerator", "WavelengthKalpha1", "HW_XG_WAVE_LENGTH_ALPHA1"},
    {"XrayGenerator", "WavelengthKalpha2", "HW_XG_WAVE_LENGTH_ALPHA2"},
    {"XrayGenerator", "WavelengthKbeta", "HW_XG_WAVE_LENGTH_BETA"},
    {"XrayGenerator", "Voltage", "MEAS_COND_XG_VOLTAGE"},
    {"XrayGenerator", "Current", "MEAS_COND_XG_CURRENT"},
    {"ScanInformation", "AxisName", "MEAS_SCAN_AXIS_X"},
    {"ScanInformation", "Mode", "MEAS_SCAN_MODE"},
    {"ScanInformation", "Start", "MEAS_SCAN_START"},
    {"ScanInformation", "Stop", "MEAS_SCAN_STOP"},
    {"ScanInformation", "Step", "MEAS_SCAN_STEP"},
    {"ScanInformation", "Speed", "MEAS_SCAN_SPEED"},
    {"ScanInformation", "SpeedUnit", "MEAS_SCAN_SPEED_UNIT"},
    {"ScanInformation", "PositionUnit", "MEAS_SCAN_UNIT_X"},
    {"ScanInformation", "IntensityUnit", "MEAS_SCAN_UNIT_Y"},
    {"ScanInformation", "StartTime", "MEAS_SCAN_START_TIME"},
    {"ScanInformation", "EndTime", "MEAS_SCAN_END_TIME"},
};

// Every element from the root down, in document order.
std::vector<Node> elements_in_order(Node root) {
    std::vector<Node> out;
    std::vector<Node> stack{root};
    while (!stack.empty()) {
        const Node n = stack.back();
        stack.pop_back();
        out.push_back(n);
        std::vector<Node> kids;
        for (Node c : n.children())
            if (c.is_element()) kids.push_back(c);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

std::string trimmed_text(Node n) {
    return std::string(core::text::trim_white_space(n.descendant_text()));
}

RasHeader conditions_header(Node root) {
    RasHeader header;
    const auto all = elements_in_order(root);
    for (const ConditionKey& k : kConditionKeys) {
        for (const Node n : all) {
            if (n.local_name() != k.element) continue;
            const Node p = n.parent();
            if (!p || !p.is_element() || p.local_name() != k.parent) continue;
            std::string t = trimmed_text(n);
            if (!t.empty()) header[std::string(k.key)] = std::move(t);
            break;
        }
    }
    for (const Node n : all) {
        if (n.local_name() != "Pair") continue;
        Node key_node;
        Node value_node;
        for (Node c : n.children()) {
            if (!c.is_element() || c.local_name() != "string") continue;
            if (!key_node) {
                key_node = c;
            } else {
                value_node = c;
                break;
            }
        }
        if (!key_node || !value_node) continue;
        std::string key = trimmed_text(key_node);
        key.erase(0, key.find_first_not_of('*') == std::string::npos ? key.size()
                                                                     : key.find_first_not_of('*'));
        std::string value = trimmed_text(value_node);
        if (!key.empty() && !value.empty()) header.emplace(std::move(key), std::move(value));
    }
    return header;
}

} // namespace

std::uint64_t trailing_number(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    if (start == text.size()) return kNone;
    std::uint64_t v = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const std::uint64_t d = static_cast<std::uint64_t>(text[i] - '0');
        if (v > (kNone - d) / 10) return kNone;
        v = v * 10 + d;
    }
    return v;
}

bool member_order(std::string_view a, std::string_view b) {
    const auto keys = [](std::string_view name) {
        const auto [folder, rest] = split_folder(name);
        return std::tuple(trailing_number(folder), trailing_number(strip_suffixes(rest, ".txt")));
    };
    const auto ka = keys(a);
    const auto kb = keys(b);
    if (ka != kb) return ka < kb;
    return a < b;
}

bool is_profile_member(std::string_view name) {
    const std::string lower = ascii_lower(name);
    if (!lower.starts_with("data") || lower.find("profile") == std::string::npos) return false;
    const std::size_t slash = lower.rfind('/');
    const std::string_view last =
        std::string_view(lower).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last == "..") return false;
    const std::size_t dot = last.rfind('.');
    return dot != std::string_view::npos && dot != 0 && last.substr(dot + 1) == "txt";
}

std::optional<std::size_t> next_profile_member(const std::vector<core::zip::ZipMember>& members,
                                               std::size_t from) {
    for (std::size_t i = from; i < members.size(); ++i)
        if (is_profile_member(members[i].name)) return i;
    return std::nullopt;
}

core::Result<core::TraceTableContent> parse_rasx(const core::zip::ZipArchive& archive) {
    const auto& members = archive.members();
    std::vector<std::string> profiles;
    for (auto i = next_profile_member(members, 0); i; i = next_profile_member(members, *i + 1))
        profiles.push_back(members[*i].name);
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const std::string& a, const std::string& b) { return member_order(a, b); });
    if (profiles.empty()) return core::fail(corrupt("no Data*/Profile*.txt member"));

    // Conditions documents by folder, in archive order, so pairing does not rescan the archive
    // for every profile.
    std::map<std::string_view, std::vector<std::pair<const core::zip::ZipMember*, std::string>>,
             std::less<>>
        conditions_by_folder;
    for (const auto& m : members) {
        const auto [m_folder, m_rest] = split_folder(m.name);
        std::string rest = ascii_lower(m_rest);
        if (names_conditions(rest))
            conditions_by_folder[m_folder].emplace_back(&m, std::move(rest));
    }

    common::XrdFileParts parts;
    std::vector<common::XrdScan> scans;
    std::vector<RasHeader> headers;
    for (std::size_t n = 0; n < profiles.size(); ++n) {
        const std::string& profile = profiles[n];
        const auto [folder, file] = split_folder(profile);
        std::string_view index = file;
        while (!index.empty() && ((index.front() >= 'A' && index.front() <= 'Z') ||
                                  (index.front() >= 'a' && index.front() <= 'z')))
            index.remove_prefix(1);
        index = strip_suffixes(index, ".txt");
        const core::zip::ZipMember* conditions = nullptr;
        if (const auto it = conditions_by_folder.find(folder); it != conditions_by_folder.end()) {
            for (const auto& [m, rest] : it->second) {
                if (!strip_suffixes(rest, ".xml").ends_with(index)) continue;
                conditions = m;
                break;
            }
        }
        RasHeader header;
        if (!conditions) {
            parts.findings.push_back(
                {core::Severity::Warning, "no_conditions",
                 fmt::format("{} has no measurement conditions: axis and units are assumed "
                             "(2\u03b8, counts)",
                             profile),
                 std::nullopt});
        } else {
            TW_TRY(text, archive.read_text(conditions->name));
            if (text) {
                std::string_view body = *text;
                while (body.starts_with("\xEF\xBB\xBF"))
                    body.remove_prefix(3);
                auto doc = core::xml::Document::parse(body);
                if (!doc)
                    return core::fail(corrupt("measurement conditions: XML: " +
                                              core::error::display_error(doc.error())));
                header = conditions_header(doc->root());
            }
        }
        TW_TRY(text, archive.read_text(profile));
        if (!text) return core::fail(corrupt(fmt::format("{} is not readable", profile)));
        std::vector<RasRow> rows;
        std::string_view rest = *text;
        while (true) {
            const std::size_t lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
            TW_TRY(row, parse_data_row(line, "RASX profile"));
            if (row) rows.push_back(*row);
            if (lf == std::string_view::npos) break;
            rest.remove_prefix(lf + 1);
        }
        cj::Object details;
        details.push_back("rows", cj::Value(static_cast<std::uint64_t>(rows.size())));
        details.push_back("conditions",
                          conditions ? cj::Value(conditions->name) : cj::Value(nullptr));
        parts.entries.push_back({"member", profile, std::nullopt, text->size(), std::nullopt,
                                 cj::Value(std::move(details))});
        scans.push_back(build_scan(header, std::move(rows), n, parts.findings, parts.variants));
        headers.push_back(std::move(header));
    }

    core::Experiment e;
    core::experiment::set_text(e, "instrument.vendor", "Rigaku", "the file format");
    core::experiment::set_instrument_kind(e, "CHMO:0002105");
    apply_header_facts(e, headers.front(), "RASX conditions");
    cj::Array vendor_profiles;
    for (const auto& h : headers)
        vendor_profiles.push_back(header_object(h));
    cj::Object vendor;
    vendor.push_back("rasx", cj::Value(std::move(vendor_profiles)));
    parts.vendor = cj::Value(std::move(vendor));
    parts.checks_performed = "every profile parsed with its measurement conditions";
    return common::build_dataset(std::move(scans), std::move(e), std::move(parts));
}

core::Result<core::DatasetPtr> open_rasx(const core::OpenRequest& request,
                                         const core::FormatDescriptor& descriptor) {
    TW_TRY(archive, core::zip::ZipArchive::open(*request.fs, request.path, kFormat));
    TW_TRY(content, parse_rasx(archive));
    return common::boxed(std::move(content), descriptor, request.path, archive.file_length());
}

namespace {

class RasxFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "rigaku-rasx";
        d.name = "Rigaku RASX";
        d.vendor = "Rigaku";
        d.extensions = {"rasx"};
        d.family = "diffraction";
        d.can_read = true;
        d.confidence = core::ReaderConfidence::Medium;
        d.known_gaps = {"Intensities are returned as stored; the attenuation column is a separate "
                        "channel and is not applied (a file with factors other than 1 is "
                        "flagged)",
                        "Area-detector images stored in a .rasx are not read"};
        return d;
    }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        if (has_zip_signature(head) && core::source::has_extension(name, {"rasx"}))
            return core::FormatMatch{"rigaku-rasx", core::DetectConfidence::Likely, std::nullopt};
        return std::nullopt;
    }
    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                            const core::OpenRequest& request) const override {
        if (!has_zip_signature(head) || !request.fs) return std::nullopt;
        auto archive = core::zip::ZipArchive::open(*request.fs, request.path, kFormat);
        if (!archive || archive->members().empty()) return std::nullopt;
        bool profile = false;
        bool conditions = false;
        for (const auto& m : archive->members()) {
            const std::string lower = ascii_lower(m.name);
            profile = profile || is_profile_member(m.name);
            conditions = conditions || lower.find("mesurementconditions") != std::string::npos ||
                         lower.find("measurementconditions") != std::string::npos;
        }
        if (profile && conditions)
            return core::FormatMatch{"rigaku-rasx", core::DetectConfidence::Definite, std::nullopt};
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        return open_rasx(request, info());
    }
    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"experiment.acquisition.started_at", 2, 2, 8, VariantKind::Field},
    {"experiment.instrument.model", 2, 2, 8, VariantKind::Field},
    {"TwoTheta scan", 2, 1, 2, VariantKind::Layout},
    {"TwoThetaOmega scan", 1, 1, 1, VariantKind::Layout},
    {"TwoThetaTheta scan", 5, 5, 5, VariantKind::Layout},
    {"two_theta axis", 8, 5, 8, VariantKind::Record},
    {"intensity in counts", 8, 5, 8, VariantKind::SampleLayout},
};
constexpr core::FormatSpec kSpec{"rigaku-rasx", kRows, &common::summarize, 3,
                                 core::ReaderConfidence::Medium};
const core::FormatSpec* RasxFormat::spec() const {
    return &kSpec;
}

} // namespace

core::FormatPtr rasx_format() {
    return std::make_shared<RasxFormat>();
}

} // namespace tarnwhistle::xrd::rigaku
