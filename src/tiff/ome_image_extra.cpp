#include "tiff/ome_image_extra.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/info/values.hpp"
#include "tiff/ome_index.hpp"
#include "tiff/ome_normalized.hpp"

namespace tarnwhistle::tiff::ome {
namespace {

using core::json::Value;

std::optional<std::uint64_t> modulo_size(const OmeModulo& modulo) {
    if (!modulo.labels.empty()) {
        if (modulo.labels.size() > UINT32_MAX) return std::nullopt;
        return modulo.labels.size();
    }
    if (!modulo.start || !modulo.end) return std::nullopt;
    const double step = modulo.step.value_or(1.0);
    if (!(step > 0) || !(*modulo.start <= *modulo.end)) return std::nullopt;
    const double size = std::round((*modulo.end - *modulo.start) / step) + 1.0;
    if (!(size >= 1.0 && size <= static_cast<double>(UINT32_MAX))) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

std::uint64_t axis_length(char axis, const OmePixels& pixels) {
    return axis == 'Z' ? pixels.size_z : axis == 'C' ? pixels.size_c : pixels.size_t;
}

} // namespace

core::json::Array annotation_entries(std::span<const OmeAnnotation> annotations,
                                     std::span<const std::string> refs) {
    return annotation_entries_at(annotations, referenced_positions(annotations, refs));
}

core::json::Array annotation_entries_at(std::span<const OmeAnnotation> annotations,
                                        std::span<const std::size_t> positions) {
    core::json::Array entries;
    for (const std::size_t position : positions) {
        const OmeAnnotation& annotation = annotations[position];
        if (annotation.namespace_ == normalized_namespace) continue;
        core::json::Object entry;
        entry.push_back("id", annotation.id);
        entry.push_back("kind", annotation.kind);
        entry.push_back("namespace",
                        annotation.namespace_ ? Value(*annotation.namespace_) : Value(nullptr));
        entry.push_back("value", annotation.value);
        entries.emplace_back(std::move(entry));
    }
    return entries;
}

std::optional<Value> modulo_entry(const OmeModulo& modulo, const OmePixels& pixels) {
    const auto size = modulo_size(modulo);
    if (!size) return std::nullopt;
    const std::uint64_t length = axis_length(modulo.axis, pixels);
    if (length % *size != 0) return std::nullopt;

    core::json::Object entry;
    entry.push_back("along", std::string(1, modulo.axis));
    entry.push_back("type", modulo.type ? Value(*modulo.type) : Value(nullptr));
    entry.push_back("size", *size);
    entry.push_back("parent_size", length / *size);
    if (modulo.type_description) entry.push_back("type_description", *modulo.type_description);
    if (modulo.unit) entry.push_back("unit", *modulo.unit);
    if (modulo.start) entry.push_back("start", core::info::json_number(*modulo.start));
    if (modulo.step) entry.push_back("step", core::info::json_number(*modulo.step));
    if (modulo.end) entry.push_back("end", core::info::json_number(*modulo.end));
    if (!modulo.labels.empty()) {
        core::json::Array labels(modulo.labels.begin(), modulo.labels.end());
        entry.push_back("labels", std::move(labels));
    }
    return Value(std::move(entry));
}

core::json::Array modulo_entries(std::span<const OmeAnnotation> annotations,
                                 std::span<const std::string> refs, const OmePixels& pixels) {
    return modulo_entries_at(annotations, referenced_positions(annotations, refs), pixels);
}

core::json::Array modulo_entries_at(std::span<const OmeAnnotation> annotations,
                                    std::span<const std::size_t> positions,
                                    const OmePixels& pixels) {
    core::json::Array entries;
    for (const std::size_t position : positions)
        for (const OmeModulo& modulo : annotations[position].modulo)
            if (auto entry = modulo_entry(modulo, pixels)) entries.push_back(std::move(*entry));
    return entries;
}

std::vector<std::string> image_file_names(std::span<const std::optional<OmePlaneRef>> pages,
                                          std::span<const OmeMember> members) {
    // From the pages, not the member list: an image's cost stays with its own planes.
    std::vector<std::uint64_t> files;
    for (const auto& page : pages)
        if (page && page->file < members.size() && (files.empty() || files.back() != page->file))
            files.push_back(page->file);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const std::uint64_t file : files)
        names.push_back(members[file].name);
    return names;
}

bool names_other_file(std::span<const std::string> names, std::span<const OmeMember> members) {
    if (names.size() >= 2) return true;
    if (names.size() != 1) return false;
    return members.empty() || names.front() != members.front().name;
}

} // namespace tarnwhistle::tiff::ome
