// RDML sample identities: one sample per name and role, so that no sample contradicts itself.

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/text/white_space.hpp"
#include "qpcr/rdml_write.hpp"

namespace tarnwhistle::qpcr::rdml_write {

namespace {

std::string base_name(const Reaction& reaction) {
    if (reaction.sample) return *reaction.sample;
    if (reaction.data.empty()) return "unnamed";
    const ReactionData& first = reaction.data.front();
    if (first.task == "ntc") return "NTC";
    if (first.task == "standard") {
        std::string name = "standard";
        if (first.quantity) name += " " + number_text(*first.quantity);
        return std::string(core::text::trim_white_space(name));
    }
    return "unnamed";
}

bool entry_less(const RdmlSampleTarget& a, const RdmlSampleTarget& b) {
    if (a.target != b.target) return a.target < b.target;
    if (a.sample_type != b.sample_type) return a.sample_type < b.sample_type;
    if (a.quantity.has_value() != b.quantity.has_value()) return !a.quantity.has_value();
    return a.quantity && *a.quantity < *b.quantity;
}

std::vector<RdmlSampleTarget> entries_of(const Reaction& reaction) {
    std::vector<RdmlSampleTarget> entries;
    for (const auto& d : reaction.data) {
        if (!d.target) continue;
        RdmlSampleTarget e;
        e.target = *d.target;
        e.sample_type = rdml_sample_type(d.task);
        if (d.quantity && std::isfinite(*d.quantity) && *d.quantity > 0)
            e.quantity = number_text(*d.quantity);
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), entry_less);
    std::vector<RdmlSampleTarget> kept;
    for (auto& e : entries) {
        if (!kept.empty() && kept.back().target == e.target) continue;
        kept.push_back(std::move(e));
    }
    return kept;
}

bool compatible(const RdmlSample& sample, const std::vector<RdmlSampleTarget>& entries) {
    for (const auto& e : entries) {
        const auto held =
            std::find_if(sample.targets.begin(), sample.targets.end(),
                         [&](const RdmlSampleTarget& t) { return t.target == e.target; });
        if (held == sample.targets.end()) continue;
        if (held->sample_type != e.sample_type || held->quantity != e.quantity) return false;
    }
    return true;
}

} // namespace

std::string_view rdml_sample_type(const std::optional<std::string>& text) {
    if (!text) return "unkn";
    if (*text == "optical calibrator") return "opt";
    if (*text == "standard") return "std";
    if (*text == "positive") return "pos";
    if (*text == "ntc") return "ntc";
    if (*text == "nac") return "nac";
    if (*text == "ntp") return "ntp";
    if (*text == "nrt") return "nrt";
    return "unkn";
}

RdmlSamples rdml_samples(const std::vector<Run>& runs) {
    RdmlSamples out;
    std::set<std::string> used;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto& reactions = runs[r].reactions;
        for (std::size_t i = 0; i < reactions.size(); ++i) {
            const std::string name = base_name(reactions[i]);
            auto entries = entries_of(reactions[i]);
            RdmlSample* reused = nullptr;
            std::size_t same_name = 0;
            for (auto& sample : out.samples) {
                if (sample.name != name) continue;
                ++same_name;
                if (reused == nullptr && compatible(sample, entries)) reused = &sample;
            }
            if (reused != nullptr) {
                for (auto& e : entries) {
                    const bool held = std::any_of(
                        reused->targets.begin(), reused->targets.end(),
                        [&](const RdmlSampleTarget& t) { return t.target == e.target; });
                    if (!held) reused->targets.push_back(std::move(e));
                }
                out.sample_ids.emplace(std::pair{r, i}, reused->id);
                continue;
            }
            // A vendor name of the derived form ("Liver (2)") must not take an id already given.
            std::string id = same_name == 0 ? name : fmt::format("{} ({})", name, same_name + 1);
            for (std::size_t n = same_name + 2; used.contains(id); ++n)
                id = fmt::format("{} ({})", name, n);
            used.insert(id);
            out.sample_ids.emplace(std::pair{r, i}, id);
            out.samples.push_back(RdmlSample{std::move(id), name, std::move(entries)});
        }
    }
    return out;
}

} // namespace tarnwhistle::qpcr::rdml_write
