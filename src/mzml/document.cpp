#include "mzml/document.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::mzml {
namespace {

using core::xml::Event;
using core::xml::EventKind;

constexpr std::uint64_t kTailBytes = 65536;
constexpr std::size_t kSamples = 16;

constexpr std::string_view kHeaderNames[] = {"cvList",
                                             "fileDescription",
                                             "referenceableParamGroupList",
                                             "sampleList",
                                             "softwareList",
                                             "scanSettingsList",
                                             "instrumentConfigurationList",
                                             "dataProcessingList",
                                             "acquisitionSettingsList",
                                             "instrumentList"};

core::Error io_at(const core::Source& source, const core::IoError& error) {
    return core::error::io_error(source.name(), error);
}

core::Result<bool> latin1_of(const core::Source& source) {
    auto latin1 = xml::declared_encoding(source);
    if (!latin1) return core::fail(io_at(source, latin1.error()));
    return *latin1;
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string first_attribute(const Event& event, std::string_view key) {
    const auto* a = event.attribute(key);
    if (!a) return {};
    auto v = a->value();
    return v ? *v : std::string(a->raw_value);
}

// Whether the first event at the entry's offset is the element with the entry's id.
core::Result<bool> entry_points_at(const core::SourcePtr& source, bool latin1,
                                   const IndexEntry& entry, std::string_view element,
                                   std::string_view id_attribute) {
    xml::SourceStream stream(source, entry.offset, xml::kSampleBuffer, latin1);
    while (true) {
        auto event = stream.next();
        if (!event) {
            if (event.error().as<core::IoFailure>()) return core::fail(event.error());
            return false;
        }
        if (event->kind == EventKind::Text && core::text::trim_white_space(event->text).empty())
            continue;
        if (event->kind != EventKind::StartElement || event->local_name() != element) return false;
        const auto* id = event->attribute(id_attribute);
        if (!id) return false;
        auto value = id->value();
        return (value ? *value : std::string(id->raw_value)) == entry.id;
    }
}

} // namespace

const xml::XmlElement* MzmlDocument::header(std::string_view header_name) const {
    for (const auto& h : headers)
        if (h.name == header_name) return &h;
    return nullptr;
}

namespace scan {

core::Result<std::optional<std::uint64_t>>
find_tail_offset(const core::Source& source, std::uint64_t size, std::string_view tag) {
    const std::uint64_t start = size > kTailBytes ? size - kTailBytes : 0;
    auto bytes = source.read_bytes(start, size - start);
    if (!bytes) return core::fail(io_at(source, bytes.error()));
    const std::string text = core::source::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const std::string open = fmt::format("<{}>", tag);
    const auto at = text.rfind(open);
    if (at == std::string::npos) return std::optional<std::uint64_t>{};
    const auto from = at + open.size();
    const auto end = text.find('<', from);
    return xml::parse_unsigned(std::string_view(text).substr(
        from, end == std::string::npos ? std::string::npos : end - from));
}

core::Result<OffsetIndex> read_offset_index(const core::SourcePtr& source,
                                            std::uint64_t index_offset,
                                            std::string_view id_attribute,
                                            std::string_view format) {
    TW_TRY(latin1, latin1_of(*source));
    xml::SourceStream stream(source, index_offset, xml::kIndexBuffer, latin1);
    OffsetIndex index;
    index.index_offset = index_offset;
    bool seen_first = false;
    std::optional<std::string> current;
    std::string collected;
    while (true) {
        const auto at = stream.position();
        auto event = stream.next();
        if (!event)
            return core::fail(core::error::corrupt_error(
                format, fmt::format("index: {}", core::error::display_error(event.error())), at));
        switch (event->kind) {
        case EventKind::StartElement: {
            const auto name = event->local_name();
            if (!seen_first) {
                if (name != "indexList" && name != "index")
                    return core::fail(core::error::corrupt_error(
                        format,
                        fmt::format("index offset {} points at <{}>, not the index", index_offset,
                                    name),
                        index_offset));
                seen_first = true;
            }
            if (name == "index") {
                index.groups.push_back({first_attribute(*event, "name"), {}});
            } else if (name == "offset") {
                current.reset();
                collected.clear();
                if (event->attribute(id_attribute)) current = first_attribute(*event, id_attribute);
                if (event->self_closing && current) {
                    // An empty offset element holds no number.
                    if (!index.groups.empty())
                        return core::fail(core::error::corrupt_error(
                            format,
                            fmt::format("index entry for {} is not a byte offset", *current), at));
                    current.reset();
                }
            }
            break;
        }
        case EventKind::Text:
            if (current) collected.append(event->text);
            break;
        case EventKind::EndElement: {
            const auto name = event->local_name();
            if (name == "offset") {
                if (current && !index.groups.empty()) {
                    auto n = xml::parse_unsigned(collected);
                    if (!n)
                        return core::fail(core::error::corrupt_error(
                            format,
                            fmt::format("index entry for {} is not a byte offset", *current), at));
                    index.groups.back().entries.push_back({std::move(*current), *n});
                }
                current.reset();
            } else if (name == "index" && index.groups.size() == 1 && format == "mzxml") {
                return index;
            } else if (name == "indexList") {
                return index;
            }
            break;
        }
        case EventKind::EndOfInput:
            if (!seen_first)
                return core::fail(core::error::corrupt_error(
                    format, "index offset is past the end of the file", index_offset));
            return index;
        default:
            break;
        }
    }
}

core::Result<std::vector<IndexEntry>> verify_index(const core::SourcePtr& source,
                                                   const std::vector<IndexEntry>& entries,
                                                   std::string_view element,
                                                   std::string_view id_attribute, bool sample) {
    TW_TRY(latin1, latin1_of(*source));
    std::vector<std::size_t> picks;
    const std::size_t n = entries.size();
    if (sample && n > kSamples) {
        for (std::size_t i = 0; i < kSamples; ++i)
            picks.push_back(i * (n - 1) / (kSamples - 1));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            picks.push_back(i);
    }
    std::vector<IndexEntry> failing;
    for (auto i : picks) {
        TW_TRY(ok, entry_points_at(source, latin1, entries[i], element, id_attribute));
        if (!ok) failing.push_back(entries[i]);
    }
    return failing;
}

core::Result<ScanOutcome> locate_elements(const core::SourcePtr& source,
                                          const LocateRequest& request) {
    TW_TRY(latin1, latin1_of(*source));
    xml::SourceStream stream(source, 0, xml::kLargeBuffer, latin1);
    ScanOutcome out;
    for (auto name : request.element_names)
        out.groups.push_back({std::string(name), {}});
    std::vector<std::string> stack;
    std::size_t root_depth = 0;
    bool run_open = false;
    std::size_t run_depth = 0;
    while (true) {
        const auto at = stream.position();
        auto event = stream.next();
        if (!event) {
            if (event.error().as<core::IoFailure>()) return core::fail(event.error());
            out.xml_error = std::pair(at, core::error::display_error(event.error()));
            return out;
        }
        if (event->kind == EventKind::EndOfInput) return out;
        if (event->kind == EventKind::EndElement) {
            const auto name = std::string(event->local_name());
            if (!stack.empty()) stack.pop_back();
            const auto depth = stack.size();
            if (out.root_found && name == request.root && depth == root_depth) out.complete = true;
            if (run_open && name == request.run && depth == run_depth) run_open = false;
            continue;
        }
        if (event->kind != EventKind::StartElement) continue;
        const auto name = event->local_name();
        const auto depth = stack.size();
        if (name == "indexedmzML") out.wrapped = true;
        bool read_whole = false;
        if (!out.root_found && name == request.root) {
            out.root_attributes = xml::read_attributes(*event);
            out.root_found = true;
            root_depth = depth;
        } else if (auto it =
                       std::find(request.element_names.begin(), request.element_names.end(), name);
                   it != request.element_names.end()) {
            auto id = first_attribute(*event, "num");
            if (!event->attribute("num")) id = first_attribute(*event, "id");
            out.groups[static_cast<std::size_t>(it - request.element_names.begin())]
                .entries.push_back({std::move(id), at});
            if (request.stop_at_first) {
                out.stopped_early = true;
                return out;
            }
        } else if (((out.root_found && depth == root_depth + 1) ||
                    (run_open && depth == run_depth + 1)) &&
                   contains(request.header_names, name)) {
            auto element = xml::read_element(stream, *event, {}, "xml");
            if (!element) {
                out.xml_error = std::pair(at, core::error::display_error(element.error()));
                return out;
            }
            out.headers.push_back(std::move(*element));
            read_whole = true;
        } else if (name == request.run && !run_open &&
                   ((out.root_found && depth == root_depth + 1) || request.run == "msRun")) {
            out.run =
                xml::XmlElement{std::string(name), xml::read_attributes(*event), {}, {}, false};
            run_open = true;
            run_depth = depth;
        } else if (run_open && depth == run_depth + 1) {
            if (contains(request.list_names, name))
                out.lists.push_back(xml::XmlElement{
                    std::string(name), xml::read_attributes(*event), {}, {}, false});
            else if (name == "cvParam" || name == "userParam" ||
                     name == "referenceableParamGroupRef")
                out.run.children.push_back(xml::XmlElement{
                    std::string(name), xml::read_attributes(*event), {}, {}, false});
        }
        if (!event->self_closing && !read_whole) stack.emplace_back(name);
    }
}

core::Result<xml::XmlElement> open_element_at(const core::Fs& fs, const std::string& name,
                                              std::uint64_t offset, std::string_view element,
                                              const std::vector<std::string_view>& stop_names,
                                              bool small_buffer, std::string_view format) {
    auto source = fs.open(name);
    if (!source) return core::fail(core::error::io_error(name, source.error()));
    return xml::expect_start(*source, offset, element, stop_names, small_buffer, format);
}

} // namespace scan

core::Result<MzmlDocument> index_document(core::FsPtr fs, const std::string& name) {
    MzmlDocument doc;
    doc.name = name;
    auto meta = fs->metadata(name);
    if (!meta) return core::fail(core::error::io_error(name, meta.error()));
    doc.size = meta->len;
    auto opened = fs->open(name);
    if (!opened) return core::fail(core::error::io_error(name, opened.error()));
    const core::SourcePtr source = *opened;

    std::optional<std::string> reason;
    TW_TRY(tail, scan::find_tail_offset(*source, doc.size, "indexListOffset"));
    if (tail) {
        if (*tail >= doc.size) {
            reason = fmt::format("indexListOffset {} is past the end of the file", *tail);
        } else {
            auto index = scan::read_offset_index(source, *tail, "idRef", "mzml");
            if (index)
                doc.offset_index = std::move(*index);
            else
                reason = fmt::format("the index could not be read ({})",
                                     core::error::display_error(index.error()));
        }
    }
    bool use_index = false;
    std::vector<IndexEntry> spectra, chromatograms;
    if (doc.offset_index) {
        for (const auto& g : doc.offset_index->groups)
            if (g.name == "spectrum") {
                spectra = g.entries;
                break;
            }
        for (const auto& g : doc.offset_index->groups)
            if (g.name == "chromatogram") {
                chromatograms = g.entries;
                break;
            }
        TW_TRY(bad_spectra, scan::verify_index(source, spectra, "spectrum", "id", true));
        TW_TRY(bad_chroms, scan::verify_index(source, chromatograms, "chromatogram", "id", true));
        if (bad_spectra.empty() && bad_chroms.empty()) {
            use_index = true;
        } else {
            const auto& first = bad_spectra.empty() ? bad_chroms.front() : bad_spectra.front();
            reason = fmt::format(
                "{} sampled index entries do not point at their element (first: {} at byte {})",
                bad_spectra.size() + bad_chroms.size(), first.id, first.offset);
        }
    }
    if (!use_index) {
        doc.scan_reason = reason ? *reason : std::string("the file has no offset index");
        if (reason) {
            doc.notes.push_back(
                fmt::format("{}; spectra were located by scanning the file", *reason));
            doc.index_problem = reason;
        }
    }
    scan::LocateRequest request{"mzML",
                                "run",
                                {std::begin(kHeaderNames), std::end(kHeaderNames)},
                                {"spectrumList", "chromatogramList"},
                                {"spectrum", "chromatogram"},
                                use_index};
    TW_TRY(outcome, scan::locate_elements(source, request));
    if (!outcome.root_found) {
        if (outcome.xml_error)
            return core::fail(core::error::corrupt_error(
                "mzml", fmt::format("not well-formed XML: {}", outcome.xml_error->second),
                outcome.xml_error->first));
        return core::fail(core::error::corrupt_error("mzml", "no <mzML> element"));
    }
    if (use_index) {
        doc.spectra = std::move(spectra);
        doc.chromatograms = std::move(chromatograms);
    } else {
        doc.spectra = std::move(outcome.groups[0].entries);
        doc.chromatograms = std::move(outcome.groups[1].entries);
        if (!outcome.complete) {
            const std::string why =
                outcome.xml_error ? fmt::format("XML error at byte {}: {}",
                                                outcome.xml_error->first, outcome.xml_error->second)
                                  : std::string("the file ends before </mzML>");
            doc.notes.push_back(
                fmt::format("truncated or malformed: {}; {} complete spectra are readable", why,
                            doc.spectra.size()));
            doc.complete = false;
        }
    }
    doc.root_attributes = std::move(outcome.root_attributes);
    doc.headers = std::move(outcome.headers);
    doc.run = std::move(outcome.run);
    doc.lists = std::move(outcome.lists);
    if (const auto* list = doc.header("referenceableParamGroupList"))
        for (const auto& group : list->children) {
            if (group.name != "referenceableParamGroup") continue;
            const auto* id = group.attribute("id");
            if (!id) continue;
            ParamList params;
            for (const auto& c : group.children)
                if (auto p = param_from_element(c)) params.push_back(std::move(*p));
            doc.param_groups[*id] = std::move(params);
        }
    for (const auto& [k, v] : doc.root_attributes)
        if (k == "version") {
            doc.version = std::string(core::text::trim_white_space(v));
            break;
        }
    doc.fs = std::move(fs);
    return doc;
}

} // namespace tarnwhistle::mzml
