#include "qpcr/rex.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/find.hpp"
#include "qpcr/xml_values.hpp"

namespace tarnwhistle::qpcr::dataset {

namespace cj = core::json;
using core::xml::Node;

namespace {

constexpr std::string_view kFormat = "rotor-gene-rex";
constexpr std::size_t kMaxNodes = 50'000'000;
constexpr std::uint32_t kMaxRotorPositions = 4096;
// The tree may hold at most this many bytes per byte of text, so its memory follows the input.
constexpr std::size_t kTreeBytesPerTextByte = 32;

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

Node first(Node n, std::string_view name) {
    return n ? core::xml::find_element(n, name).value_or(Node()) : Node();
}

std::vector<Node> all(Node n, std::string_view name) {
    return n ? core::xml::children_named(n, name) : std::vector<Node>{};
}

std::optional<std::string> text_of(Node parent, std::string_view name) {
    const Node n = first(parent, name);
    return n ? eds::element_text(n) : std::nullopt;
}

// A count clamped to the unsigned 32-bit range and truncated toward zero.
std::uint32_t clamped_count(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct TubeSample {
    std::string id{};
    std::optional<std::string> name{};
    std::string type = "unknown";
    std::optional<double> quantity{};
};

struct Channel {
    std::string dye{};
    std::vector<std::vector<double>> readings{};
    double start = 1;
    double step = 1;
    bool melt = false;
};

std::vector<double> axis(double start, double step, std::size_t n) {
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = start + static_cast<double>(k) * step;
    return out;
}

// The rotor's position count from a type such as "36-Well Rotor"; none when it does not read.
std::optional<std::uint32_t> rotor_positions(const std::string& type) {
    std::string_view head = std::string_view(type).substr(0, type.find('-'));
    head = core::text::trim_white_space(head);
    if (head.starts_with('+')) head.remove_prefix(1);
    if (head.empty() ||
        !std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return core::parse_integer<std::uint32_t>(head);
}

} // namespace

std::vector<Step> rex_cycle_point_steps(Node cycle) {
    std::vector<Step> steps;
    for (Node point : all(cycle, "NormalCyclePoint")) {
        Step s;
        s.kind = "temperature";
        s.temperature_c = eds::child_number(point, "Temperature");
        s.hold_s = eds::child_number(point, "RemainFor");
        if (first(point, "AcquireTo")) s.measure = "real time";
        steps.push_back(std::move(s));
    }
    return steps;
}

std::vector<double> rex_reading_values(Node reading) {
    std::vector<double> out;
    const std::string text = eds::element_text(reading).value_or("");
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size()) {
            const auto cp = core::text::decode_utf8_at(text, at);
            if (!cp || !core::text::is_white_space(cp->code_point)) break;
            at += cp->length;
        }
        if (at >= text.size()) break;
        std::size_t end = at;
        while (end < text.size()) {
            const auto cp = core::text::decode_utf8_at(text, end);
            if (cp && core::text::is_white_space(cp->code_point)) break;
            end += cp ? cp->length : 1;
        }
        const auto v = core::parse_double(std::string_view(text).substr(at, end - at),
                                          {.plus_sign = true, .inf_nan = true});
        out.push_back(v && std::isfinite(*v) ? *v : std::nan(""));
        at = end;
    }
    return out;
}

core::Result<QpcrDocument> read_rex(std::string_view text) {
    core::xml::DocumentOptions options;
    options.allow_doctype = false;
    options.max_nodes = std::min(kMaxNodes, text.size() + 1);
    options.max_bytes =
        std::min(text.size(), SIZE_MAX / kTreeBytesPerTextByte - (std::size_t{1} << 16)) *
            kTreeBytesPerTextByte +
        (std::size_t{1} << 16);
    auto doc = core::xml::Document::parse(text, options);
    if (!doc)
        return core::fail(corrupt(fmt::format(".rex document: XML does not parse: {}",
                                              core::error::display_error(doc.error()))));
    const Node root = doc->root();
    const Node header = first(root, "RexHeader");
    if (root.local_name() != "Experiment" || !header)
        return core::fail(
            corrupt("not a Rotor-Gene run file (no <Experiment> root with a <RexHeader>)"));

    QpcrDocument d;
    d.dialect = Dialect::Rex;
    d.format_version = eds::element_text(header);
    d.manufacturer = "Qiagen";
    d.software = "Rotor-Gene Q Series Software";
    d.operator_ = text_of(root, "Operator");
    d.experiment_name = text_of(root, "RunId");
    d.description = text_of(root, "Notes");
    d.acquired_at = text_of(root, "StartTime");
    d.ended_at = text_of(root, "FinishTime");

    // Samples by tube, and groups by the tube texts that name a sample's ID.
    std::map<std::uint32_t, TubeSample> tubes;
    std::map<std::string, std::string> groups;
    const Node samples = first(root, "Samples");
    for (Node page : all(samples, "Page")) {
        for (Node sample : all(page, "Sample")) {
            const auto position = eds::child_number(sample, "TubePosition");
            if (!position) continue;
            TubeSample entry;
            entry.id = text_of(sample, "ID").value_or("");
            entry.name = text_of(sample, "Name");
            const auto type = text_of(sample, "Type");
            if (type == "1") entry.type = "standard";
            if (type == "3") entry.type = "ntc";
            if (type == "5") entry.type = "positive";
            if (const auto q = eds::child_number(sample, "GivenConc"); q && *q > 0)
                entry.quantity = q;
            tubes[clamped_count(*position)] = std::move(entry);
        }
    }
    for (Node group : all(first(samples, "Groups"), "Group")) {
        const auto name = text_of(group, "Name");
        if (!name) continue;
        for (Node tube : all(group, "Tube")) {
            const auto tube_text = eds::element_text(tube);
            if (tube_text) groups[*tube_text] = *name;
        }
    }

    cj::Object vendor;
    std::optional<std::string> rotor_type;
    if (const Node record = first(root, "Record")) {
        cj::Array fields;
        for (Node field : all(record, "Field")) {
            const std::string name = text_of(field, "Name").value_or("");
            const std::string value = text_of(field, "Value").value_or("");
            const auto group = text_of(field, "Group");
            if (name == "Rotor Type") rotor_type = value;
            cj::Object o;
            o.push_back("name", cj::Value(name));
            o.push_back("value", cj::Value(value));
            o.push_back("group", group ? cj::Value(*group) : cj::Value(nullptr));
            fields.emplace_back(std::move(o));
        }
        vendor.push_back("record", cj::Value(std::move(fields)));
    }

    Program program;
    program.name = "profile";
    for (Node n : first(root, "Profile").children()) {
        if (!n.is_element()) continue;
        const std::string_view name = n.local_name();
        Stage stage;
        if (name == "HoldCycle") {
            stage.name = "hold";
            Step s;
            s.kind = "temperature";
            s.temperature_c = eds::child_number(n, "Temperature");
            s.hold_s = eds::child_number(n, "HoldFor");
            stage.steps.push_back(std::move(s));
        } else if (name == "Cycle") {
            stage.name = "cycling";
            const auto repeats = eds::child_number(n, "RepeatCount");
            stage.repeats = repeats ? clamped_count(*repeats) : 1;
            stage.steps = rex_cycle_point_steps(n);
        } else if (name == "MeltCycle") {
            stage.name = "melt";
            Step s;
            s.kind = "gradient";
            s.low_temperature_c = eds::child_number(n, "StartTemp");
            s.high_temperature_c = eds::child_number(n, "EndTemp");
            s.hold_s = eds::child_number(n, "HoldFor");
            s.measure = "melt";
            stage.steps.push_back(std::move(s));
        } else {
            continue;
        }
        program.stages.push_back(std::move(stage));
    }
    if (!program.stages.empty()) {
        program.sample_volume_ul = eds::child_number(root, "ReactionVolume");
        d.programs.push_back(std::move(program));
    }

    std::vector<Channel> channels;
    if (const Node raw = first(root, "RawChannels")) {
        cj::Array listed;
        for (Node rc : all(raw, "RawChannel")) {
            const std::string name = text_of(rc, "Name").value_or("");
            const auto readings = all(rc, "Reading");
            cj::Object o;
            o.push_back("name", cj::Value(name));
            o.push_back("readings", cj::Value(static_cast<std::uint64_t>(readings.size())));
            listed.emplace_back(std::move(o));
            const std::string kind = lowered(name);
            const bool amplification = kind.starts_with("cycling");
            const bool melt = kind.starts_with("melt");
            if (!amplification && !melt) continue;
            Channel c;
            const std::size_t dot = name.rfind('.');
            c.dye = std::string(core::text::trim_white_space(
                dot == std::string::npos ? std::string_view(name)
                                         : std::string_view(name).substr(dot + 1)));
            for (Node r : readings)
                c.readings.push_back(rex_reading_values(r));
            c.start = eds::child_number(rc, "StartX").value_or(1);
            c.step = eds::child_number(rc, "StepX").value_or(1);
            c.melt = melt;
            channels.push_back(std::move(c));
        }
        vendor.push_back("raw_channels", cj::Value(std::move(listed)));
    }

    std::uint64_t read_tubes = 0;
    for (const auto& c : channels)
        read_tubes = std::max<std::uint64_t>(read_tubes, c.readings.size());
    std::uint64_t n = read_tubes;
    if (!tubes.empty()) n = std::max<std::uint64_t>(n, tubes.rbegin()->first);
    std::optional<std::uint32_t> positions =
        rotor_type ? rotor_positions(*rotor_type) : std::nullopt;
    if (!positions) positions = static_cast<std::uint32_t>(n);

    Run run;
    run.name = d.experiment_name.value_or("run");
    run.instrument = "Rotor-Gene";
    run.started_at = d.acquired_at;
    run.plate_rows = *positions == 0 ? 1 : *positions;
    run.plate_columns = 1;
    run.row_label = "123";
    run.column_label = "123";
    if (!d.programs.empty()) run.program = 0;
    // Only the tubes that exist are visited: those with readings and those a sample names, so
    // one sample at tube 4,000,000,000 costs one reaction, not a loop over every number below.
    std::set<std::uint64_t> visit;
    for (std::uint64_t t = 1; t <= read_tubes; ++t)
        visit.insert(t);
    for (const auto& [t, entry] : tubes)
        if (t >= 1) visit.insert(t);
    for (const std::uint64_t t : visit) {
        const auto found = tubes.find(static_cast<std::uint32_t>(t));
        const TubeSample* entry = found == tubes.end() ? nullptr : &found->second;
        std::optional<std::string> group;
        if (entry) {
            if (const auto g = groups.find(entry->id); g != groups.end()) group = g->second;
        }
        Reaction reaction;
        reaction.well_index = static_cast<std::uint32_t>(t - 1);
        reaction.row = static_cast<std::uint32_t>(t - 1);
        reaction.column = 0;
        if (entry) reaction.sample = entry->name;
        for (const auto& c : channels) {
            if (c.melt || c.readings.size() < t || c.readings[t - 1].empty()) continue;
            ReactionData data;
            data.dye = c.dye;
            data.target = group;
            if (entry) {
                data.task = entry->type;
                data.quantity = entry->quantity;
            }
            Amplification amp;
            amp.fluorescence = c.readings[t - 1];
            amp.cycles = axis(c.start, c.step, amp.fluorescence.size());
            amp.fluorescence_label = "fluorescence";
            data.amplification = std::move(amp);
            const auto melt = std::find_if(channels.begin(), channels.end(), [&](const Channel& m) {
                return m.melt && m.dye == c.dye;
            });
            if (melt != channels.end() && melt->readings.size() >= t &&
                !melt->readings[t - 1].empty()) {
                Melt m;
                m.fluorescence = melt->readings[t - 1];
                m.temperatures = axis(melt->start, melt->step, m.fluorescence.size());
                data.melt = std::move(m);
            }
            reaction.data.push_back(std::move(data));
        }
        if (!reaction.data.empty() || reaction.sample) run.reactions.push_back(std::move(reaction));
    }

    std::set<std::string> named;
    for (const auto& [t, entry] : tubes) {
        if (!entry.name || !named.insert(*entry.name).second) continue;
        Sample s;
        s.name = *entry.name;
        s.kind = entry.type;
        s.quantity = entry.quantity;
        d.samples.push_back(std::move(s));
    }
    std::set<std::string> group_names;
    for (const auto& [tube, name] : groups)
        group_names.insert(name);
    for (const auto& name : group_names) {
        Target target;
        target.name = name;
        d.targets.push_back(std::move(target));
    }
    // A rotor has at most a few hundred positions; a larger count (an unreadable rotor type and
    // a stray tube number, or a damaged type) is not a plate shape: the rows then span the tubes
    // that hold reactions.
    if (run.plate_rows > kMaxRotorPositions) {
        std::uint32_t rows = 1;
        for (const auto& r : run.reactions)
            rows = std::max(rows, r.row + 1);
        run.plate_rows = rows;
    }
    d.notes.push_back(
        "Rotor-Gene run files keep raw readings only: no Cq, threshold or Tm from the "
        "vendor analysis (compute Cq with `analyze qpcr --compute-cq`)");
    d.runs.push_back(std::move(run));
    d.vendor = cj::Value(std::move(vendor));
    return d;
}

} // namespace tarnwhistle::qpcr::dataset
