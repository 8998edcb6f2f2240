// Samples of an OpenLab CDS injection's traces, its vendor tree, its entries and companion files.
#include <algorithm>

#include <fmt/format.h>

#include "chrom/openlab_dataset.hpp"
#include "core/error.hpp"
#include "core/text/ascii.hpp"
#include "core/xml/to_json.hpp"

namespace tarnwhistle::chrom::openlab_dataset {

namespace {

core::JsonValue xml_tree(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    auto tree = core::xml::xml_to_json(*text);
    if (!tree) return nullptr;
    return std::move(*tree);
}

core::JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? core::JsonValue(*text) : core::JsonValue(nullptr);
}

// The path as its components, without empty and "." ones; a leading "/" is kept as one.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.starts_with('/')) out.emplace_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") out.push_back(part);
        start = end + 1;
    }
    return out;
}

bool same_path(std::string_view a, std::string_view b) {
    return a == b || components(a) == components(b);
}

} // namespace

std::size_t stored_value_count(const PartContent& content) {
    if (const auto* s = std::get_if<DecodedBody>(&content)) return s->values.size();
    if (const auto* c = std::get_if<InstrumentCurve>(&content)) return c->values.size();
    return 0;
}

std::vector<double> scaled_values(std::span<const double> values, double scale, double offset) {
    std::vector<double> out(values.size());
    std::transform(values.begin(), values.end(), out.begin(),
                   [&](double v) { return v * scale + offset; });
    return out;
}

std::vector<double> times_in_minutes(std::span<const double> times_ms) {
    std::vector<double> out(times_ms.size());
    std::transform(times_ms.begin(), times_ms.end(), out.begin(),
                   [](double t) { return t / 60000.0; });
    return out;
}

core::Result<core::TraceSlice> read_trace(const OpenLabDataset& ds, std::uint32_t trace,
                                          std::uint32_t sweep, std::uint64_t first_sample,
                                          std::uint64_t max_samples) {
    if (sweep != 0)
        return core::fail(core::error::usage_error(
            fmt::format("sweep {} out of range (OpenLab CDS traces have one sweep)", sweep)));
    const auto exposed = exposed_signals(ds.injection.parts);
    if (trace >= exposed.size())
        return core::fail(core::error::usage_error(fmt::format(
            "trace {} out of range (this injection has {} traces)", trace, exposed.size())));
    const SignalPart& part = ds.injection.parts[exposed[trace]];
    if (const auto* spectra = std::get_if<PartSpectra>(&part.content)) {
        TW_TRY(block,
               ds.injection.spectra[spectra->index]->read_trace(0, 0, first_sample, max_samples));
        block.trace = trace;
        return block;
    }
    const std::uint64_t count = stored_value_count(part.content);
    if (first_sample > count)
        return core::fail(core::error::usage_error(
            fmt::format("first sample {} is past the end ({} samples)", first_sample, count)));
    const std::uint64_t n = std::min(count - first_sample, max_samples);
    const double scale = part.header ? part.header->scale : 1.0;
    const double offset = part.header ? part.header->offset : 0.0;
    core::TraceSlice out;
    out.trace = trace;
    out.first_sample = first_sample;
    const auto window = [&](const std::vector<double>& v) {
        return std::span<const double>(v).subspan(static_cast<std::size_t>(first_sample),
                                                  static_cast<std::size_t>(n));
    };
    if (const auto* body = std::get_if<DecodedBody>(&part.content)) {
        out.channels.push_back(scaled_values(window(body->values), scale, offset));
        return out;
    }
    const auto& curve = std::get<InstrumentCurve>(part.content);
    out.channels.push_back(scaled_values(window(curve.values), scale, offset));
    if (!regular_axis(curve)) out.channels.push_back(times_in_minutes(window(curve.times_ms)));
    return out;
}

core::JsonValue vendor(const OpenLabDataset& ds) {
    const OpenLabInjection& inj = ds.injection;
    core::json::Object tree;
    tree.push_back("content_types", xml_tree(inj.content_types));
    core::json::Array members;
    for (const PackageMember& m : inj.members) {
        core::json::Object member;
        member.push_back("name", m.name);
        member.push_back("size", m.uncompressed_size);
        member.push_back("compressed_size", m.compressed_size);
        member.push_back("method", static_cast<std::uint64_t>(m.method));
        members.emplace_back(std::move(member));
    }
    tree.push_back("parts", std::move(members));
    tree.push_back("manifest", xml_tree(inj.manifest_text));
    core::json::Object headers;
    for (const SignalPart& part : inj.parts) {
        if (!part.member || !part.header) continue;
        auto value = chemstation_header::vendor_tree(*part.header);
        if (auto* held = headers.find(*part.member))
            *held = std::move(value);
        else
            headers.push_back(*part.member, std::move(value));
    }
    tree.push_back("part_headers", std::move(headers));
    tree.push_back("results_file", ds.result_path ? core::JsonValue(final_name(*ds.result_path))
                                                  : core::JsonValue(nullptr));
    tree.push_back("results", xml_tree(ds.acaml_text));
    if (!ds.sequence) {
        tree.push_back("sequence_file", nullptr);
        return tree;
    }
    const SequenceDocument& seq = *ds.sequence;
    core::json::Object sequence;
    sequence.push_back("file", ds.sequence_path ? core::JsonValue(final_name(*ds.sequence_path))
                                                : core::JsonValue(nullptr));
    sequence.push_back("instrument_name", text_or_null(seq.instrument_name));
    sequence.push_back("technique", text_or_null(seq.technique));
    sequence.push_back("acquisition_software", text_or_null(seq.acquisition_software));
    core::json::Array modules;
    for (const SequenceModule& m : seq.modules) {
        core::json::Object module;
        module.push_back("name", text_or_null(m.name));
        module.push_back("manufacturer", text_or_null(m.manufacturer));
        module.push_back("type", text_or_null(m.type));
        module.push_back("part_number", text_or_null(m.part_no));
        module.push_back("serial_number", text_or_null(m.serial_no));
        module.push_back("firmware", text_or_null(m.firmware_revision));
        modules.emplace_back(std::move(module));
    }
    sequence.push_back("modules", std::move(modules));
    sequence.push_back("injections", static_cast<std::uint64_t>(seq.measurements.size()));
    tree.push_back("sequence_file", std::move(sequence));
    return tree;
}

std::vector<core::LsEntry> entries(const OpenLabDataset& ds) {
    std::vector<core::LsEntry> out;
    const auto& parts = ds.injection.parts;
    for (const PackageMember& m : ds.injection.members) {
        core::LsEntry entry;
        entry.name = m.name;
        entry.size = m.uncompressed_size;
        core::json::Object details;
        const auto part = std::find_if(parts.begin(), parts.end(),
                                       [&](const SignalPart& p) { return p.member == m.name; });
        if (part != parts.end()) {
            entry.kind = std::holds_alternative<DecodedBody>(part->content) ? "signal"
                         : std::holds_alternative<InstrumentCurve>(part->content)
                             ? "instrument-curve"
                             : "part";
            const auto& s = part->signal;
            details.push_back("channel", s.channel_name);
            details.push_back("content_type", s.encoding);
            details.push_back("values",
                              static_cast<std::uint64_t>(stored_value_count(part->content)));
            details.push_back("declared_values", s.number_of_values
                                                     ? core::JsonValue(*s.number_of_values)
                                                     : core::JsonValue(nullptr));
            const auto& unit =
                s.units ? s.units : (part->header ? part->header->units : std::nullopt);
            details.push_back("unit", text_or_null(unit));
        } else {
            entry.kind = core::text::equals_ignore_ascii_case(m.name, "injection.acmd") ? "manifest"
                                                                                        : "part";
        }
        details.push_back("compression", static_cast<std::uint64_t>(m.method));
        entry.details = std::move(details);
        out.push_back(std::move(entry));
    }
    for (const SignalPart& part : parts) {
        if (!std::holds_alternative<PartMissing>(part.content)) continue;
        core::LsEntry entry;
        entry.kind = "missing-part";
        entry.name = fmt::format("{} ({})", part.signal.trace_id, part.signal.channel_name);
        core::json::Object details;
        details.push_back("content_type", part.signal.encoding);
        entry.details = std::move(details);
        out.push_back(std::move(entry));
    }
    if (ds.result_path) {
        core::LsEntry entry;
        entry.kind = "results";
        entry.name = final_name(*ds.result_path);
        entry.size = ds.result_length;
        core::json::Object details;
        details.push_back("peaks", static_cast<std::uint64_t>(ds.peak_rows.size()));
        details.push_back("signal_mapping", std::string(association_text(ds.association)));
        entry.details = std::move(details);
        out.push_back(std::move(entry));
    }
    if (ds.sequence_path) {
        core::LsEntry entry;
        entry.kind = "sequence";
        entry.name = final_name(*ds.sequence_path);
        if (auto meta = ds.fs->metadata(*ds.sequence_path)) entry.size = meta->len;
        core::json::Object details;
        details.push_back("injections", static_cast<std::uint64_t>(
                                            ds.sequence ? ds.sequence->measurements.size() : 0));
        entry.details = std::move(details);
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::string> member_files(const OpenLabDataset& ds) {
    std::vector<std::string> out;
    for (const auto* path : {&ds.injection.container_path, &ds.result_path, &ds.sequence_path})
        if (*path && !same_path(**path, ds.path)) out.push_back(**path);
    return out;
}

} // namespace tarnwhistle::chrom::openlab_dataset
