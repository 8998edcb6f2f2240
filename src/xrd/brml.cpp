#include "xrd/brml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/assurance/features.hpp"
#include "core/experiment/setters.hpp"
#include "core/info/values.hpp"
#include "core/number_parse.hpp"
#include "core/source/paths.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/trace_table_dataset.hpp"
#include "core/xml/document.hpp"

namespace tarnwhistle::xrd::brml {

namespace cj = core::json;
namespace ex = core::experiment;
using core::xml::Node;

namespace {

constexpr std::string_view kFormat = "bruker-brml";

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}
core::Error unsupported(std::string what, std::string_view hint) {
    return core::error::unsupported_error(std::move(what), hint, kFormat);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool has_zip_signature(std::span<const std::uint8_t> head) {
    const std::string_view h(reinterpret_cast<const char*>(head.data()), head.size());
    return h.starts_with("PK\x03\x04") || h.starts_with("PK\x05\x06") ||
           h.starts_with("PK\x07\x08PK\x03\x04");
}

// The extension of the name's last path component, when it has one.
bool has_xml_extension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view last = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (last == "..") return false;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return ascii_lower(last.substr(dot + 1)) == "xml";
}

bool is_raw_data_name(std::string_view name) {
    return ascii_lower(name).find("rawdata") != std::string::npos && has_xml_extension(name);
}

Node child(Node n, std::string_view name) {
    return n ? n.first_child(name) : Node();
}

std::vector<Node> children(Node n, std::string_view name) {
    std::vector<Node> out;
    if (!n) return out;
    for (Node c : n.children())
        if (c.is_element() && c.local_name() == name) out.push_back(c);
    return out;
}

// The element's own text (its first child when that is text), trimmed.
std::string own_text(Node n) {
    if (!n) return {};
    const Node c = n.first_child();
    if (!c || !c.is_text()) return {};
    return std::string(core::text::trim_white_space(c.text()));
}

// The first element named `name` among `n` and everything below it, in document order.
Node first_descendant(Node n, std::string_view name) {
    if (!n) return Node();
    std::vector<Node> stack{n};
    while (!stack.empty()) {
        const Node e = stack.back();
        stack.pop_back();
        if (e.local_name() == name) return e;
        std::vector<Node> kids;
        for (Node c : e.children())
            if (c.is_element()) kids.push_back(c);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return Node();
}

std::optional<double> number(std::string_view text) {
    return core::parse_double(text, {.plus_sign = true, .inf_nan = true});
}

std::optional<std::uint64_t> index_attribute(Node n, std::string_view name) {
    const auto v = n.attribute(name);
    if (!v) return std::nullopt;
    return core::parse_integer<std::uint64_t>(*v, {.plus_sign = true});
}

core::Result<core::xml::Document> parse_member(std::string_view bytes, std::string_view member) {
    TW_TRY(text, decode_text(bytes, member));
    auto doc = core::xml::Document::parse(text);
    if (!doc)
        return core::fail(
            corrupt(fmt::format("{}: XML: {}", member, core::error::display_error(doc.error()))));
    return std::move(*doc);
}

struct ScanAxisInfo {
    std::optional<std::string> id{};
    std::optional<std::string> visibility{};
    std::optional<std::string> unit{};
    std::optional<double> increment{};
};

struct ColumnLayout {
    std::vector<std::pair<std::string, std::uint64_t>> named{};
    std::optional<std::uint64_t> counts{};
    std::string detector{};
    std::optional<std::uint64_t> counting_time{};
    std::optional<std::uint64_t> absorber{};
};

std::optional<std::string> attribute_text(Node n, std::string_view name) {
    const auto v = n ? n.attribute(name) : std::nullopt;
    if (!v) return std::nullopt;
    return std::string(*v);
}

core::Result<ColumnLayout> read_views(Node views) {
    ColumnLayout layout;
    for (Node view : children(views, "RawDataView")) {
        const auto start = index_attribute(view, "Start");
        if (!start) return core::fail(corrupt("a RawDataView without Start"));
        const std::uint64_t length = index_attribute(view, "Length").value_or(1);
        const auto type = view.attribute("type");
        if (!type) continue;
        if (type->ends_with("FixedRawDataView")) {
            const auto name = view.attribute("LogicName");
            if (name == "AbsorptionFactor") layout.absorber = *start;
            if (name == "MeasuredTime") layout.counting_time = *start;
        } else if (type->ends_with("VaryingRawDataView")) {
            std::uint64_t k = 0;
            for (Node field : children(child(view, "Varying"), "FieldDefinitions")) {
                if (k < length) {
                    auto name = attribute_text(field, "AxisId");
                    if (!name) name = attribute_text(field, "FieldName");
                    layout.named.emplace_back(name.value_or(""), *start + k);
                }
                ++k;
            }
        } else if (type->ends_with("RecordedRawDataView")) {
            if (length != 1)
                return core::fail(
                    unsupported(fmt::format("a recorded data view {} values wide (2D detector "
                                            "frames)",
                                            length),
                                "Only 0D/1D (integrated) counts per step are read."));
            if (!layout.counts) {
                layout.counts = *start;
                layout.detector =
                    attribute_text(child(view, "Recording"), "VisibleName").value_or("");
            }
        }
    }
    return layout;
}

struct Reader {
    core::Experiment& e;
    common::XrdFileParts& parts;
    std::vector<common::XrdScan>& scans;

    void fixed_information(Node root) {
        const Node fixed = child(root, "FixedInformation");
        if (!fixed) return;
        struct Parameter {
            std::string_view element;
            std::string_view name;
            std::string_view unit;
        };
        static constexpr Parameter kParameters[] = {
            {"WaveLengthAlpha1", "wavelength_kalpha1", "\u00c5"},
            {"WaveLengthAlpha2", "wavelength_kalpha2", "\u00c5"},
            {"WaveLengthBeta", "wavelength_kbeta", "\u00c5"},
            {"WaveLengthRatio", "kalpha2_kalpha1_ratio", ""},
            {"Voltage", "tube_voltage", "kV"},
            {"Current", "tube_current", "mA"},
            {"Radius", "goniometer_radius", "mm"},
        };
        for (const Parameter& p : kParameters) {
            const Node n = first_descendant(fixed, p.element);
            const auto text = n ? n.attribute("Value") : std::nullopt;
            const auto v = text ? number(*text) : std::nullopt;
            if (!v) continue;
            const std::string origin = fmt::format("RawData FixedInformation {}", p.element);
            if (p.unit.empty())
                common::set_number_parameter(e, p.name, origin, *v);
            else
                ex::set_method_parameter(e, p.name, p.unit, origin, *v);
        }
        if (const Node tube = first_descendant(fixed, "TubeMaterial"))
            common::set_anode(e, own_text(tube), "RawData FixedInformation TubeMaterial");
    }

    core::Result<void> route(Node r, const std::string& member) {
        const std::string flag = attribute_text(r, "RouteFlag").value_or("");
        std::string scan_type;
        std::optional<double> time_per_step;
        std::vector<ScanAxisInfo> axes;
        if (const Node info = child(r, "ScanInformation")) {
            scan_type = attribute_text(info, "VisibleName")
                            .value_or(attribute_text(info, "ScanName").value_or(""));
            const std::string t = own_text(child(info, "TimePerStep"));
            if (!t.empty()) time_per_step = number(t);
            for (Node a : children(child(info, "ScanAxes"), "ScanAxisInfo")) {
                ScanAxisInfo axis;
                axis.id = attribute_text(a, "AxisId");
                axis.visibility = attribute_text(a, "UIVisibility");
                axis.unit = attribute_text(a, "Unit");
                const std::string inc = own_text(child(a, "Increment"));
                if (!inc.empty()) axis.increment = number(inc);
                axes.push_back(std::move(axis));
            }
        }
        const Node views = child(r, "DataViews");
        if (!views) return core::fail(corrupt(member + ": a data route without DataViews"));
        TW_TRY(layout, read_views(views));
        if (!layout.counts) {
            parts.findings.push_back(
                {core::Severity::Info, "no_counts",
                 fmt::format("{}: a `{}` data route without recorded counts is left out", member,
                             flag),
                 std::nullopt});
            return {};
        }
        const ScanAxisInfo* chosen = nullptr;
        for (const auto& a : axes) {
            if (a.visibility == "Primary" || (a.increment && !(*a.increment == 0.0))) {
                chosen = &a;
                break;
            }
        }
        if (!chosen && !axes.empty()) chosen = &axes.front();
        const std::string axis_id = chosen && chosen->id ? *chosen->id : "TwoTheta";
        std::optional<std::uint64_t> axis_column;
        for (const auto& [name, column] : layout.named)
            if (name == axis_id) {
                axis_column = column;
                break;
            }
        if (!axis_column)
            return core::fail(
                unsupported(fmt::format("a scan whose axis `{}` has no data column", axis_id),
                            "The scanned axis could not be established."));

        common::XrdScan scan;
        std::vector<double> times;
        std::vector<double> absorber;
        for (Node datum : children(r, "Datum")) {
            const std::string row = own_text(datum);
            const auto values = parse_datum(row);
            if (!values)
                return core::fail(
                    corrupt(fmt::format("{}: a Datum value is not a number: `{}`", member, row)));
            const auto take = [&](std::uint64_t column,
                                  std::vector<double>& into) -> core::Result<void> {
                if (column >= values->size())
                    return core::fail(
                        corrupt(fmt::format("{}: a Datum row has {} values, column {} is named",
                                            member, values->size(), column)));
                into.push_back((*values)[column]);
                return {};
            };
            TW_CHECK(take(*axis_column, scan.positions));
            TW_CHECK(take(*layout.counts, scan.intensities));
            if (layout.counting_time) TW_CHECK(take(*layout.counting_time, times));
            if (layout.absorber) TW_CHECK(take(*layout.absorber, absorber));
        }
        const std::string label = axis_id == "TwoTheta" ? "2Theta" : axis_id;
        std::string unit = "\u00b0";
        for (const auto& a : axes)
            if (a.id == axis_id) {
                if (a.unit) unit = *a.unit;
                break;
            }
        scan.axis = common::normalize_axis(label, unit);
        if (layout.counting_time)
            common::push_channel(scan, common::channel_spec("counting_time", std::string("s")),
                                 std::move(times));
        if (layout.absorber) {
            bool other = false;
            for (const double v : absorber)
                other = other || std::fabs(v - 1.0) > 1e-12;
            if (other) {
                parts.findings.push_back(
                    {core::Severity::Info, "absorber",
                     "absorption factors other than 1: counts are returned as stored",
                     std::nullopt});
                core::assurance::push_variant_feature(parts.variants, core::VariantKind::Record,
                                                      "absorber factors",
                                                      {core::OutputKind::Traces});
            }
            common::push_channel(scan, common::channel_spec("absorption_factor", std::nullopt),
                                 std::move(absorber));
        }
        scan.intensity_unit = "counts";
        scan.per_point_positions = true;
        scan.extra.emplace("route", cj::Value(flag));
        scan.extra.emplace("scan_type", cj::Value(scan_type));
        scan.extra.emplace("member", cj::Value(member));
        if (time_per_step)
            scan.extra.emplace("time_per_step_s", core::info::json_number(*time_per_step));
        if (!layout.detector.empty()) scan.extra.emplace("detector", cj::Value(layout.detector));
        core::assurance::push_variant_feature(parts.variants, core::VariantKind::Layout,
                                              fmt::format("{} scan ({})", label, flag),
                                              {core::OutputKind::Traces});
        if (!flag.empty() && flag != "Measured") scan.title = fmt::format("{} ({})", label, flag);
        scans.push_back(std::move(scan));
        return {};
    }

    core::Result<void> member(const core::zip::ZipArchive& archive, const std::string& name) {
        const core::zip::ZipMember* m = archive.find(name);
        if (!m) {
            parts.findings.push_back(
                {core::Severity::Error, "missing_member",
                 fmt::format("the container lists {}, which is not in the file", name),
                 std::nullopt});
            return {};
        }
        TW_TRY(bytes, archive.read(*m));
        parts.entries.push_back(
            {"member", name, std::nullopt, m->uncompressed_size, std::nullopt, std::nullopt});
        TW_TRY(doc, parse_member(
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        name));
        const Node root = doc.root();
        ex::set_text(e, "acquisition.started_at", own_text(child(root, "TimeStampStarted")),
                     "RawData TimeStampStarted");
        ex::set_text(e, "acquisition.ended_at", own_text(child(root, "TimeStampFinished")),
                     "RawData TimeStampFinished");
        fixed_information(root);
        const Node routes = child(root, "DataRoutes");
        if (!routes) {
            parts.findings.push_back({core::Severity::Warning, "no_data",
                                      fmt::format("{} holds no data routes", name), std::nullopt});
            return {};
        }
        for (Node r : children(routes, "DataRoute"))
            TW_CHECK(route(r, name));
        return {};
    }
};

} // namespace

core::Result<std::string_view> decode_text(std::string_view bytes, std::string_view member) {
    if (const std::size_t good = core::text::valid_utf8_prefix(bytes); good != bytes.size())
        return core::fail(
            corrupt(fmt::format("{} is not UTF-8: an invalid byte at offset {}", member, good)));
    while (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return bytes;
}

std::vector<std::string> raw_data_members(const core::zip::ZipArchive& archive) {
    std::vector<std::string> out;
    for (const auto& m : archive.members())
        if (is_raw_data_name(m.name)) out.push_back(m.name);
    return out;
}

std::optional<std::vector<double>> parse_datum(std::string_view row) {
    std::vector<double> out;
    row = core::text::trim_white_space(row);
    while (true) {
        const std::size_t comma = row.find(',');
        const auto v = number(core::text::trim_white_space(row.substr(0, comma)));
        if (!v) return std::nullopt;
        out.push_back(*v);
        if (comma == std::string_view::npos) break;
        row.remove_prefix(comma + 1);
    }
    return out;
}

core::Result<BrmlContents> parse_archive(const core::zip::ZipArchive& archive) {
    BrmlContents out;
    core::Experiment& e = out.experiment;
    common::XrdFileParts& parts = out.parts;
    ex::set_text(e, "instrument.vendor", "Bruker", "the file format");
    ex::set_instrument_kind(e, "CHMO:0002105");

    std::vector<std::string> listed;
    cj::Object brml;
    const core::zip::ZipMember* container = nullptr;
    for (const auto& m : archive.members()) {
        const std::string lower = ascii_lower(m.name);
        if (lower.size() >= 17 && lower.ends_with("datacontainer.xml")) {
            container = &m;
            break;
        }
    }
    if (container) {
        TW_TRY(bytes, archive.read_by_name(container->name));
        if (bytes) {
            TW_TRY(doc, parse_member(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                      bytes->size()),
                                     container->name));
            const Node root = doc.root();
            for (Node s : children(child(root, "RawDataReferenceList"), "string"))
                listed.push_back(own_text(s));
            const std::string version = own_text(child(root, "CreatingVersion"));
            if (!version.empty()) {
                ex::set_text(e, "instrument.software", "DIFFRAC.SUITE", "BRML container");
                ex::set_text(e, "instrument.software_version", version,
                             "DataContainer.xml CreatingVersion");
                core::assurance::push_variant_feature(
                    parts.variants, core::VariantKind::WriterVersion, "DIFFRAC " + version);
                brml.push_back("creating_version", cj::Value(version));
            }
            if (const Node instrument = first_descendant(root, "InstrumentDescription")) {
                const auto text = [&](std::string_view name) {
                    const std::string t = own_text(child(instrument, name));
                    return t.empty() ? cj::Value(nullptr) : cj::Value(t);
                };
                ex::set_text(e, "instrument.model", own_text(child(instrument, "DeviceTypeDesc")),
                             "DataContainer.xml InstrumentDescription/DeviceTypeDesc");
                ex::set_text(e, "instrument.serial", own_text(child(instrument, "SerialNo")),
                             "DataContainer.xml InstrumentDescription/SerialNo");
                cj::Object o;
                o.push_back("name", text("InstrumentName"));
                o.push_back("device", text("DeviceTypeDesc"));
                o.push_back("serial", text("SerialNo"));
                o.push_back("ics_version", text("IcsVersion"));
                brml.push_back("instrument", cj::Value(std::move(o)));
            }
            if (const Node info = child(root, "MeasurementInfo")) {
                static constexpr std::pair<std::string_view, std::string_view> kFacts[] = {
                    {"UserName", "acquisition.operator"},
                    {"SampleName", "sample.name"},
                    {"Comment", "acquisition.comment"}};
                for (const auto& [attribute, path] : kFacts)
                    if (const auto v = info.attribute(attribute))
                        ex::set_text(
                            e, path, *v,
                            fmt::format("DataContainer.xml MeasurementInfo@{}", attribute));
                cj::Object o;
                for (std::size_t i = 0; i < info.attribute_count(); ++i) {
                    const auto a = info.attribute_at(i);
                    o.push_back(std::string(a.local_name), cj::Value(a.value));
                }
                brml.push_back("measurement_info", cj::Value(std::move(o)));
            }
        }
    }
    if (listed.empty()) {
        listed = raw_data_members(archive);
        std::sort(listed.begin(), listed.end());
    }
    if (listed.empty()) return core::fail(corrupt("no data route with counts"));
    Reader reader{e, parts, out.scans};
    // A container that lists one member twice would otherwise give its scans twice.
    std::set<std::string, std::less<>> read;
    for (const auto& name : listed)
        if (read.insert(name).second) TW_CHECK(reader.member(archive, name));
    if (out.scans.empty()) return core::fail(corrupt("no data route with counts"));
    if (const auto it = out.scans.front().extra.find("time_per_step_s");
        it != out.scans.front().extra.end()) {
        double t = 0;
        if (it->second.get_f64(t))
            ex::set_method_parameter(e, "step_time", "s", "ScanInformation TimePerStep", t);
    }
    cj::Object vendor;
    vendor.push_back("brml", cj::Value(std::move(brml)));
    parts.vendor = cj::Value(std::move(vendor));
    parts.checks_performed = "every data route's Datum rows parsed against its DataViews";
    return out;
}

namespace {

class BrmlFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor d;
        d.id = "bruker-brml";
        d.name = "Bruker DIFFRAC.SUITE BRML";
        d.vendor = "Bruker";
        d.extensions = {"brml"};
        d.family = "diffraction";
        d.can_read = true;
        d.confidence = core::ReaderConfidence::Medium;
        d.known_gaps = {"2D detector frames (recorded views wider than one value) are refused "
                        "(exit 6); integrated 1D counts are read",
                        "Counts are returned as stored; absorber factors are a separate channel "
                        "and are not applied",
                        "Evaluation, template and instruction containers are not decoded"};
        return d;
    }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        if (has_zip_signature(head) && core::source::has_extension(name, {"brml"}))
            return core::FormatMatch{"bruker-brml", core::DetectConfidence::Likely, std::nullopt};
        return std::nullopt;
    }
    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                            const core::OpenRequest& request) const override {
        if (!has_zip_signature(head) || !request.fs) return std::nullopt;
        auto archive = core::zip::ZipArchive::open(*request.fs, request.path, kFormat);
        if (!archive) return std::nullopt;
        bool collection = false;
        bool raw = false;
        for (const auto& m : archive->members()) {
            collection = collection || ascii_lower(m.name) == "experimentcollection.xml";
            raw = raw || is_raw_data_name(m.name);
        }
        if (collection && raw)
            return core::FormatMatch{"bruker-brml", core::DetectConfidence::Definite, std::nullopt};
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(archive, core::zip::ZipArchive::open(*request.fs, request.path, kFormat));
        TW_TRY(contents, parse_archive(archive));
        return common::boxed(common::build_dataset(std::move(contents.scans),
                                                   std::move(contents.experiment),
                                                   std::move(contents.parts)),
                             info(), request.path, archive.file_length());
    }
    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"experiment.acquisition.started_at", 4, 4, 5, VariantKind::Field},
    {"experiment.instrument.model", 3, 3, 3, VariantKind::Field},
    {"2Theta scan (Measured)", 5, 5, 5, VariantKind::Layout},
    {"absorber factors", 1, 1, 1, VariantKind::Record},
    {"two_theta axis", 5, 5, 5, VariantKind::Record},
    {"intensity in counts", 5, 5, 5, VariantKind::SampleLayout},
    {"DIFFRAC 6.5.0.0", 2, 2, 2, VariantKind::WriterVersion},
    {"DIFFRAC 8.6.1.0", 1, 1, 1, VariantKind::WriterVersion},
    {"DIFFRAC 8.6.3.0", 1, 1, 1, VariantKind::WriterVersion},
    {"DIFFRAC 8.7.3.0", 1, 1, 1, VariantKind::WriterVersion},
};
constexpr core::FormatSpec kSpec{"bruker-brml", kRows, &common::summarize, 3,
                                 core::ReaderConfidence::Medium};
const core::FormatSpec* BrmlFormat::spec() const {
    return &kSpec;
}

} // namespace

core::FormatPtr brml_format() {
    return std::make_shared<BrmlFormat>();
}

} // namespace tarnwhistle::xrd::brml
