#include "chrom/openlab_sequence.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "chrom/openlab_package.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/ascii.hpp"
#include "core/zip/names.hpp"

namespace tarnwhistle::chrom {

const SequenceCache::Entry* SequenceCache::find(const std::string& path) const {
    const auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second;
}

const SequenceCache::Entry& SequenceCache::put(const std::string& path, Entry entry) {
    return entries_.insert_or_assign(path, std::move(entry)).first->second;
}

namespace openlab_dataset {

namespace {

constexpr std::uint64_t kMaxSequenceBytes = 67'108'864;

std::vector<core::xml::Node> children_named(core::xml::Node element, std::string_view name) {
    std::vector<core::xml::Node> out;
    for (core::xml::Node c = element.first_child(); c; c = c.next_sibling())
        if (c.is_element() && c.local_name() == name) out.push_back(c);
    return out;
}

std::string last_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return core::source::lossy_utf8(slash == std::string_view::npos ? path
                                                                    : path.substr(slash + 1));
}

std::string parent_folder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return slash == 0 ? "/" : ".";
    return std::string(path.substr(0, slash));
}

// Reads a candidate whole; none (silently) when it is missing, too large or unreadable.
std::optional<std::string> read_candidate(const core::Fs& fs, const std::string& path) {
    auto meta = fs.metadata(path);
    if (!meta || meta->len > kMaxSequenceBytes) return std::nullopt;
    auto source = fs.open(path);
    if (!source) return std::nullopt;
    auto bytes = core::Bytes::zeroed(static_cast<std::size_t>(meta->len));
    if (!bytes) return std::nullopt;
    if (!(*source)->read_exact_at(0, bytes->span())) return std::nullopt;
    return core::zip::decode_text(bytes->span());
}

std::optional<std::size_t> fitting_measurement(const SequenceDocument& doc,
                                               std::string_view container_name,
                                               const std::optional<std::string>& injection_id) {
    if (!container_name.empty())
        for (std::size_t i = 0; i < doc.measurements.size(); ++i)
            if (doc.measurements[i].data_item_name &&
                core::text::equals_ignore_ascii_case(*doc.measurements[i].data_item_name,
                                                     container_name))
                return i;
    if (injection_id)
        for (std::size_t i = 0; i < doc.measurements.size(); ++i)
            if (doc.measurements[i].id == *injection_id) return i;
    return std::nullopt;
}

} // namespace

tl::expected<SequenceDocument, std::string> parse_sequence(std::string_view text) {
    auto doc = parse_xml(text);
    if (!doc) return tl::unexpected(std::move(doc).error());
    const core::xml::Node root = doc->root();
    if (root.local_name() != "ACAML")
        return tl::unexpected(fmt::format("root element is <{}>, not <ACAML>", root.local_name()));
    const auto d = first_element(root, "Doc");
    const auto content = d ? first_element(*d, "Content") : std::nullopt;
    if (!content) return tl::unexpected(std::string("no <Doc>/<Content> element"));
    SequenceDocument out;
    const auto resources = first_element(*content, "Resources");
    const auto instrument = resources ? first_element(*resources, "Instrument") : std::nullopt;
    if (instrument) {
        out.instrument_name = child_text(*instrument, "Name");
        out.technique = child_text(*instrument, "Technique");
        for (const core::xml::Node m : children_named(*instrument, "Module")) {
            SequenceModule module;
            module.id = std::string(m.attribute("id").value_or(""));
            module.name = child_text(m, "Name");
            module.manufacturer = child_text(m, "Manufacturer");
            module.type = child_text(m, "Type");
            module.part_no = child_text(m, "PartNo");
            module.serial_no = child_text(m, "SerialNo");
            module.firmware_revision = child_text(m, "FirmwareRevision");
            out.modules.push_back(std::move(module));
        }
    }
    const auto injections = first_element(*content, "Injections");
    if (!injections) return out;
    for (const core::xml::Node meas : children_named(*injections, "MeasData")) {
        if (!out.acquisition_software) {
            if (const auto app = first_element(meas, "AcquisitionApplication"))
                out.acquisition_software = agilent_app(*app);
            if (!out.acquisition_software)
                out.acquisition_software = child_text(meas, "AcquisitionSoftware");
        }
        SequenceMeasurement m;
        const auto binary = first_element(meas, "BinaryData");
        const auto item = binary ? first_element(*binary, "DataItem") : std::nullopt;
        if (item) m.data_item_name = child_text(*item, "Name");
        m.signals = acaml_signals(meas);
        m.id = std::string(meas.attribute("id").value_or(""));
        out.measurements.push_back(std::move(m));
    }
    return out;
}

std::optional<FoundSequence> find_sequence(const core::Fs& fs, const std::string& opened_path,
                                           std::string_view container_name,
                                           const std::optional<std::string>& injection_id,
                                           std::vector<std::string>& notes, SequenceCache* cache) {
    auto listing = fs.read_dir(parent_folder(opened_path));
    if (!listing) return std::nullopt;
    std::vector<std::string> candidates = acaml_files(fs, *listing);
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& path : candidates) {
        const SequenceCache::Entry* entry = cache ? cache->find(path) : nullptr;
        SequenceCache::Entry local;
        if (!entry) {
            const auto text = read_candidate(fs, path);
            if (!text) continue; // skipped without a note; not cached, a later open may read it
            auto parsed = parse_sequence(*text);
            if (parsed)
                local.document = std::move(*parsed);
            else
                local.note =
                    fmt::format("sequence file {} not read: {}", last_name(path), parsed.error());
            entry = cache ? &cache->put(path, std::move(local)) : &local;
        }
        if (entry->note) notes.push_back(*entry->note);
        if (!entry->document) continue;
        if (const auto fit = fitting_measurement(*entry->document, container_name, injection_id))
            return FoundSequence{path, *entry->document, *fit};
    }
    return std::nullopt;
}

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
