#include "core/experiment/measurements.hpp"

#include <unordered_map>

#include "core/experiment/setters.hpp"

namespace tarnwhistle::core::experiment {
namespace {

// Images merge when description and technique are equal; traces when descriptions are.
std::string image_key(const Measurement& m) {
    // Length prefixes keep the key unambiguous whatever bytes the texts hold.
    std::string key = std::to_string(m.what.size()) + ':' + m.what;
    if (m.technique) {
        key += std::to_string(m.technique->id.size()) + ':' + m.technique->id;
        key += m.technique->label;
    }
    return key;
}

// Measurements with one key merge into the first: it gains the later ones' indices. Hashed, so
// that files with thousands of distinct images stay linear.
class Merger {
public:
    void add(Measurement m, std::string key) {
        auto [it, inserted] = first_.try_emplace(std::move(key), list_.size());
        if (inserted) {
            list_.push_back(std::move(m));
        } else {
            auto& indices = list_[it->second].indices;
            indices.insert(indices.end(), m.indices.begin(), m.indices.end());
        }
    }
    std::vector<Measurement>& list() { return list_; }

private:
    std::vector<Measurement> list_;
    std::unordered_map<std::string, std::size_t> first_;
};

void push_all(Experiment& e, std::vector<Measurement>& list, std::string_view section) {
    for (Measurement& m : list) {
        std::string source = measurement_source(section, m.indices);
        push_measurement(e, std::move(m), source);
    }
}

} // namespace

Quantity count_quantity(std::uint64_t n) {
    return Quantity{JsonValue(n), std::nullopt, std::nullopt};
}

Quantity text_list_quantity(const std::vector<std::string>& texts) {
    json::Array a;
    a.reserve(texts.size());
    for (const std::string& t : texts)
        a.emplace_back(t);
    return Quantity{JsonValue(std::move(a)), std::nullopt, std::nullopt};
}

void push_measurement(Experiment& e, Measurement m, std::string_view source) {
    const std::size_t position = e.measurements.size();
    e.measurements.push_back(std::move(m));
    set_origin(e, measurement_path(position), source);
}

std::string measurement_source(std::string_view section, std::span<const std::uint32_t> indices) {
    std::string out(section);
    out += '[';
    if (indices.size() >= 7) {
        out += std::to_string(indices.front());
        out += "..";
        out += std::to_string(indices.back());
    } else {
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (i > 0) out += ',';
            out += std::to_string(indices[i]);
        }
    }
    out += ']';
    return out;
}

void derive_measurements(DerivationContext& ctx) {
    const FileInfo& info = ctx.info;
    const std::string& family = info.format.family;

    Merger images;
    for (const ImageInfo& image : info.images) {
        Measurement m = image_measurement(family, image);
        std::string key = image_key(m);
        images.add(std::move(m), std::move(key));
    }
    push_all(ctx.experiment, images.list(), "images");

    for (const TableInfo& table : info.tables) {
        Measurement m = table_measurement(family, table);
        std::string source = measurement_source("tables", m.indices);
        push_measurement(ctx.experiment, std::move(m), source);
    }

    Merger traces;
    for (const TraceInfo& trace : info.traces) {
        Measurement m = trace_measurement(ctx, trace);
        std::string key = m.what;
        traces.add(std::move(m), std::move(key));
    }
    push_all(ctx.experiment, traces.list(), "traces");

    for (const SpectraInfo& run : info.spectra) {
        Measurement m = ms_measurement(ctx, run);
        std::string source = measurement_source("spectra", m.indices);
        push_measurement(ctx.experiment, std::move(m), source);
    }
}

} // namespace tarnwhistle::core::experiment
