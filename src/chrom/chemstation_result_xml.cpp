// Result.xml: the per-signal integration results, the results group that names and quantifies
// peaks, and the instrument modules.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "chrom/chemstation_report.hpp"
#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/document.hpp"

namespace tarnwhistle::chrom {

std::optional<double> parse_finite_f64(std::string_view text) {
    const auto value = core::parse_double(core::text::trim_white_space(text));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

namespace chemstation_report {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The document behind the text, when its root is ChemStationResult. The XML declaration is
// dropped first: the text is decoded already, whatever encoding the declaration names.
std::optional<core::xml::Document> result_document(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (text.size() >= 5 && text.starts_with("<?xml")) {
        const std::size_t end = text.find("?>");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    auto doc = core::xml::Document::parse(text);
    if (!doc) return std::nullopt;
    if (doc->root().local_name() != "ChemStationResult") return std::nullopt;
    return std::move(*doc);
}

// Every element below the root whose local name and parent's local name are these, in document
// order.
std::vector<core::xml::Node> elements_under(core::xml::Node root, std::string_view name,
                                            std::string_view parent) {
    std::vector<core::xml::Node> out;
    std::vector<core::xml::Node> stack;
    for (core::xml::Node c = root.first_child(); c; c = c.next_sibling())
        stack.push_back(c);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const core::xml::Node node = stack.back();
        stack.pop_back();
        if (!node.is_element()) continue;
        if (node.local_name() == name && node.parent().local_name() == parent) out.push_back(node);
        const std::size_t mark = stack.size();
        for (core::xml::Node c = node.first_child(); c; c = c.next_sibling())
            stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    return out;
}

// The trimmed text of an element's first child node, when that is non-empty character data.
std::optional<std::string> own_text(core::xml::Node element) {
    const core::xml::Node first = element.first_child();
    if (!first || !first.is_text()) return std::nullopt;
    const std::string_view t = core::text::trim_white_space(first.text());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> child_text(core::xml::Node element, std::string_view name) {
    const core::xml::Node child = element.first_child(name);
    if (!child) return std::nullopt;
    return own_text(child);
}

std::string first_field(std::string_view text) {
    const std::size_t comma = text.find(',');
    return std::string(core::text::trim_white_space(text.substr(0, comma)));
}

double number_of(core::xml::Node element, std::string_view name) {
    const auto text = child_text(element, name);
    if (!text) return kNaN;
    return parse_finite_f64(*text).value_or(kNaN);
}

// The first peak, in table order, whose retention time lies within a tolerance of a time: the
// peaks sorted by time, with a sparse table of the smallest position over each run of them.
class RetentionLookup {
public:
    explicit RetentionLookup(const std::vector<VendorPeak>& peaks) {
        for (std::size_t i = 0; i < peaks.size(); ++i)
            sorted_.push_back({peaks[i].rt_min, i});
        std::sort(sorted_.begin(), sorted_.end());
        if (sorted_.empty()) return;
        min_.emplace_back();
        for (const auto& entry : sorted_)
            min_[0].push_back(entry.second);
        for (std::size_t width = 1; 2 * width <= sorted_.size(); width *= 2) {
            const auto& previous = min_.back();
            std::vector<std::size_t> level(previous.size() - width);
            for (std::size_t i = 0; i < level.size(); ++i)
                level[i] = std::min(previous[i], previous[i + width]);
            min_.push_back(std::move(level));
        }
    }

    std::optional<std::size_t> first_within(double time, double tolerance) const {
        if (std::isnan(time) || sorted_.empty()) return std::nullopt;
        // Both bounds are found by the same difference the match uses, which is monotone in
        // the sorted times.
        const auto lo = std::partition_point(sorted_.begin(), sorted_.end(), [&](const auto& e) {
            return time - e.first > tolerance;
        });
        const auto hi = std::partition_point(
            lo, sorted_.end(), [&](const auto& e) { return e.first - time <= tolerance; });
        const auto a = static_cast<std::size_t>(lo - sorted_.begin());
        const auto b = static_cast<std::size_t>(hi - sorted_.begin());
        if (a >= b) return std::nullopt;
        const std::size_t n = b - a;
        std::size_t k = 0;
        while ((std::size_t{2} << k) <= n)
            ++k;
        return std::min(min_[k][a], min_[k][b - (std::size_t{1} << k)]);
    }

private:
    std::vector<std::pair<double, std::size_t>> sorted_;
    std::vector<std::vector<std::size_t>> min_;
};

} // namespace

std::vector<ResultModule> parse_result_modules(std::string_view text) {
    std::vector<ResultModule> modules;
    const auto doc = result_document(text);
    if (!doc) return modules;
    for (const core::xml::Node m : elements_under(doc->root(), "Module", "ModuleInformation")) {
        ResultModule module{child_text(m, "ModuleName"), child_text(m, "SerialNumber"),
                            child_text(m, "FirmwareRevision"), child_text(m, "PartNumber")};
        if (module.name || module.serial || module.part_number) modules.push_back(module);
    }
    return modules;
}

std::optional<std::vector<VendorPeakTable>> parse_result_xml(std::string_view text) {
    const auto doc = result_document(text);
    if (!doc) return std::nullopt;
    std::vector<VendorPeakTable> tables;
    for (const core::xml::Node s : elements_under(doc->root(), "Signal", "Chromatograms")) {
        VendorPeakTable table;
        table.source = "Result.xml";
        table.signal = first_field(child_text(s, "Description").value_or(""));
        table.height_unit = child_text(s, "YUnits");
        if (table.height_unit) table.area_unit = *table.height_unit + "*s";
        std::uint64_t count = 0;
        for (core::xml::Node r = s.first_child(); r; r = r.next_sibling()) {
            if (!r.is_element() || r.local_name() != "IntegrationResults") continue;
            ++count;
            VendorPeak peak;
            peak.rt_min = number_of(r, "RetTime");
            if (std::isnan(peak.rt_min)) {
                ++table.skipped_rows;
                continue;
            }
            peak.signal = table.signal;
            peak.peak = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
            peak.area = number_of(r, "Area");
            peak.height = number_of(r, "Height");
            peak.width_min = number_of(r, "Width");
            peak.area_pct = number_of(r, "AreaPercent");
            peak.symmetry = number_of(r, "Symmetry");
            peak.start_min = number_of(r, "TimeStart");
            peak.end_min = number_of(r, "TimeEnd");
            peak.baseline_start = number_of(r, "BaselineStart");
            peak.baseline_end = number_of(r, "BaselineEnd");
            peak.amount = kNaN;
            table.peaks.push_back(std::move(peak));
        }
        tables.push_back(std::move(table));
    }
    // Results-group peaks find their table by signal and their peak by retention time; both
    // lookups are indexed, so a large document stays linear-logarithmic.
    std::unordered_map<std::string, std::size_t> by_signal;
    std::vector<RetentionLookup> lookups;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        by_signal.emplace(tables[i].signal, i);
        lookups.emplace_back(tables[i].peaks);
    }
    for (const core::xml::Node p : elements_under(doc->root(), "Peak", "ResultsGroup")) {
        const std::string sig = first_field(child_text(p, "SignalDesc").value_or(""));
        const double mrt = number_of(p, "MeasRetTime");
        const auto found = by_signal.find(sig);
        if (found == by_signal.end()) continue;
        VendorPeakTable* table = &tables[found->second];
        const auto index = lookups[found->second].first_within(mrt, 1e-6);
        if (!index) {
            ++table->skipped_rows;
            continue;
        }
        VendorPeak* peak = &table->peaks[*index];
        peak->type = child_text(p, "PeakType").value_or("");
        peak->compound = child_text(p, "Name");
        peak->amount = kNaN;
        peak->amount_unit.reset();
        if (const core::xml::Node amount = p.first_child("Amount")) {
            if (const auto t = own_text(amount)) peak->amount = parse_finite_f64(*t).value_or(kNaN);
            if (const auto unit = amount.attribute("Unit"); unit && !unit->empty())
                peak->amount_unit = std::string(*unit);
        }
        peak->compound_id.reset();
        if (const auto id = child_text(p, "CompoundID"))
            peak->compound_id = core::parse_integer<std::uint32_t>(*id);
    }
    return tables;
}

} // namespace chemstation_report

} // namespace tarnwhistle::chrom
