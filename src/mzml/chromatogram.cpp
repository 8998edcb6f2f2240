#include "mzml/chromatogram.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::mzml {
namespace {

int rank(const std::string& name) {
    if (name == "time") return 0;
    if (name == "intensity") return 1;
    return 2;
}

std::uint64_t default_length(const xml::XmlElement& e) {
    const auto* v = e.attribute("defaultArrayLength");
    if (!v) return 0;
    return xml::parse_unsigned(*v).value_or(0);
}

core::Result<xml::XmlElement> open_chromatogram(const MzmlDocument& doc, std::uint64_t index) {
    const auto& entry = doc.chromatograms[index];
    TW_TRY(element, scan::open_element_at(*doc.fs, doc.name, entry.offset, "chromatogram", {},
                                          false, "mzml"));
    // A stale index entry that lands on another chromatogram would serve its arrays as this one's.
    const auto* id = element.attribute("id");
    if (!entry.id.empty() && (!id || *id != entry.id))
        return core::fail(core::error::corrupt_error(
            "mzml",
            fmt::format("chromatogram {} ({}): the element at its offset is {}", index, entry.id,
                        id ? *id : std::string("a chromatogram without id")),
            entry.offset));
    return element;
}

} // namespace

core::Result<ChromatogramCatalogue> build_chromatogram_catalogue(const MzmlDocument& doc) {
    ChromatogramCatalogue out;
    for (std::size_t i = 0; i < doc.chromatograms.size(); ++i) {
        TW_TRY(element, open_chromatogram(doc, i));
        ChromatogramEntry entry;
        const ParamList params = collect_params(element.children, doc.param_groups);
        for (const auto& p : params)
            if (p.accession == "MS:1000235" || p.accession == "MS:1000628" ||
                (p.name.size() >= 12 && p.name.ends_with("chromatogram"))) {
                entry.kind = p;
                break;
            }
        entry.default_array_length = default_length(element);
        if (const auto* list = element.child("binaryDataArrayList"))
            for (const auto& array : list->children) {
                if (array.name != "binaryDataArray" || is_placeholder_array(array)) continue;
                const ParamList ap = collect_params(array.children, doc.param_groups);
                if (has_param(ap, "MS:1001479")) continue;
                ChromatogramChannel channel{array_name(ap), std::nullopt};
                if (channel.name == "time") {
                    channel.unit = "s";
                } else {
                    for (const auto& p : ap)
                        if (!p.unit_name.empty()) {
                            channel.unit = p.unit_name;
                            break;
                        }
                }
                entry.channels.push_back(std::move(channel));
            }
        std::stable_sort(entry.channels.begin(), entry.channels.end(),
                         [](const auto& a, const auto& b) { return rank(a.name) < rank(b.name); });
        for (std::string_view side : {"precursor", "product"}) {
            const auto* holder = element.child(side);
            if (!holder || holder->children.empty()) continue;
            const auto* window = holder->child("isolationWindow");
            if (!window) continue;
            const ParamList wp = collect_params(window->children, doc.param_groups);
            if (auto v = param_number(wp, "MS:1000827"))
                entry.extra[fmt::format("{}_mz", side)] = *v;
        }
        if (element.truncated && entry.channels.empty())
            return core::fail(core::error::corrupt_error(
                "mzml", fmt::format("chromatogram {} is cut off by the end of the file", i)));
        if (const auto* id = element.attribute("id")) entry.id = *id;
        out.push_back(std::move(entry));
    }
    return out;
}

core::Result<std::vector<std::vector<double>>>
read_chromatogram(const MzmlDocument& doc, const ChromatogramCatalogue& catalogue,
                  std::uint64_t index) {
    if (index >= doc.chromatograms.size())
        return core::fail(core::error::usage_error(fmt::format(
            "trace {} out of range (file has {} chromatograms)", index, doc.chromatograms.size())));
    const auto offset = doc.chromatograms[index].offset;
    TW_TRY(element, open_chromatogram(doc, index));
    if (element.truncated)
        return core::fail(core::error::corrupt_error(
            "mzml", "chromatogram cut off by the end of the file", offset));
    TW_TRY(arrays, read_binary_arrays(element.children, doc.param_groups, default_length(element),
                                      offset, doc.storage));
    std::vector<std::vector<double>> out;
    for (const auto& channel : catalogue[index].channels) {
        auto it = std::find_if(arrays.begin(), arrays.end(),
                               [&](const DataArray& a) { return a.name == channel.name; });
        if (it == arrays.end())
            return core::fail(core::error::corrupt_error(
                "mzml", fmt::format("array {} missing", channel.name), offset));
        const double factor = channel.name == "time" ? it->time_factor.value_or(60.0) : 1.0;
        std::vector<double> values(it->values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = it->values[i] * factor;
        out.push_back(std::move(values));
    }
    return out;
}

} // namespace tarnwhistle::mzml
