#pragma once
// Random info outputs for round-trip tests: every optional field set or not, every list of zero
// to three elements, free-form JSON values of every kind, and only finite floats (the value tree
// holds non-finite ones as null).

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

#include "core/info_output.hpp"

namespace tarnwhistle::core::info::testing {

class RandomOutput {
public:
    explicit RandomOutput(std::uint64_t seed) : rng_(seed) {}

    InfoOutput output() {
        InfoOutput o;
        o.path = text();
        o.size_bytes = u64();
        o.format = format();
        o.format_version = maybe_text();
        o.images = list([&] { return image(); });
        o.tables = list([&] { return table(); });
        o.spectra = list([&] { return spectra(); });
        o.traces = list([&] { return trace(); });
        o.plane_count = u64();
        o.notes = texts();
        if (coin()) o.experiment = experiment();
        if (coin()) o.acquisition = acquisition_state();
        if (coin()) o.plate = plate();
        if (coin()) o.images_total = u64();
        if (coin()) o.assurance = assurance();
        return o;
    }

private:
    bool coin() { return rng_() % 2 == 0; }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    template <class E> E pick(int count) {
        return static_cast<E>(below(static_cast<std::size_t>(count)));
    }

    std::string text() {
        static const char* const kTexts[] = {"",       "a",        "µm",        "quote \" and \\",
                                             "line\n", "ZEN blue", "images[0]", "\xF0\x9F\x94\xAC"};
        return kTexts[below(std::size(kTexts))];
    }
    std::optional<std::string> maybe_text() {
        if (coin()) return std::nullopt;
        return text();
    }
    std::vector<std::string> texts() {
        return list([&] { return text(); });
    }
    std::uint32_t u32() {
        static const std::uint32_t kValues[] = {0, 1, 7, 4294967295u};
        return kValues[below(4)];
    }
    std::uint64_t u64() {
        static const std::uint64_t kValues[] = {0, 3, 4294967296ull, 18446744073709551615ull};
        return kValues[below(4)];
    }
    double f64() {
        static const double kValues[] = {0.0,  -0.0,  1.0, 0.1, -2.5e-300, 1.7976931348623157e308,
                                         12.0, 5e-324};
        return kValues[below(std::size(kValues))];
    }
    std::optional<double> maybe_f64() {
        if (coin()) return std::nullopt;
        return f64();
    }
    std::optional<std::uint32_t> maybe_u32() {
        if (coin()) return std::nullopt;
        return u32();
    }
    template <class F> std::vector<std::invoke_result_t<F&>> list(F make) {
        std::vector<std::invoke_result_t<F&>> out;
        const std::size_t n = below(4);
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(make());
        return out;
    }
    std::vector<OutputKind> scope() {
        return list([&] { return pick<OutputKind>(5); });
    }

    JsonValue any(int depth = 0) {
        switch (below(depth < 2 ? 9 : 7)) {
        case 0:
            return nullptr;
        case 1:
            return coin();
        case 2:
            return std::int64_t{-5};
        case 3:
            return std::numeric_limits<std::uint64_t>::max();
        case 4:
            return f64();
        case 5:
            return text();
        case 6:
            return std::uint64_t{42};
        case 7: {
            json::Array a;
            for (std::size_t i = 0, n = below(3); i < n; ++i)
                a.push_back(any(depth + 1));
            return a;
        }
        default: {
            json::Object o; // insertion order, not sorted: nested objects keep their order
            for (std::size_t i = 0, n = below(3); i < n; ++i)
                o.set(i == 0 ? "z" : text(), any(depth + 1));
            return o;
        }
        }
    }
    ExtraMap extra() {
        ExtraMap m;
        for (std::size_t i = 0, n = below(3); i < n; ++i)
            m.insert_or_assign(text() + std::to_string(i), any());
        return m;
    }
    std::optional<std::pair<double, double>> maybe_pair() {
        if (coin()) return std::nullopt;
        return std::pair{f64(), f64()};
    }

    FormatDescriptor format() {
        return {text(), text(), text(), texts(), text(), coin(), coin(), pick<ReaderConfidence>(3),
                texts()};
    }
    std::optional<InstrumentInfo> instrument() {
        if (coin()) return std::nullopt;
        return InstrumentInfo{maybe_text(), maybe_text(), maybe_text(), maybe_text(), maybe_text()};
    }
    ImageInfo image() {
        ImageInfo im;
        im.index = u32();
        im.name = maybe_text();
        im.size_x = u32();
        im.size_y = u32();
        im.size_z = u32();
        im.size_c = u32();
        im.size_t = u32();
        im.dimension_order = text();
        im.pixel_type = pick<PixelType>(12);
        im.samples_per_pixel = u32();
        im.physical_size = {maybe_f64(), maybe_f64(), maybe_f64(), text()};
        im.time_increment_s = maybe_f64();
        im.channels = list([&] {
            return ChannelInfo{u32(),       maybe_text(), maybe_text(), maybe_f64(),
                               maybe_f64(), maybe_pair(), maybe_f64(),  maybe_f64(),
                               maybe_f64(), maybe_text(), maybe_text(), maybe_f64()};
        });
        if (coin())
            im.objective = ObjectiveInfo{maybe_text(), maybe_f64(), maybe_f64(), maybe_text()};
        im.instrument = instrument();
        im.acquired_at = maybe_text();
        if (coin()) im.mosaic = MosaicInfo{u32(), maybe_u32(), maybe_u32(), coin()};
        im.pyramid_levels = u32();
        im.resolution_levels = list([&] {
            return ResolutionLevel{u32(), u32(),       u32(),       f64(),
                                   f64(), maybe_u32(), maybe_u32(), maybe_u32()};
        });
        im.plane_count = u64();
        im.extra = extra();
        return im;
    }
    TableInfo table() {
        return {u32(), maybe_text(), u64(), list([&] {
                    return ColumnInfo{u32(),        text(),       maybe_text(), text(),
                                      maybe_text(), maybe_pair(), extra()};
                }),
                extra()};
    }
    SpectraInfo spectra() {
        return {u32(),        maybe_text(), u64(),  list([&] { return u32(); }),
                maybe_pair(), instrument(), extra()};
    }
    TraceInfo trace() {
        return {u32(),
                maybe_text(),
                f64(),
                u64(),
                u32(),
                list([&] {
                    return SignalChannelInfo{u32(), text(), maybe_text(), text(),
                                             f64(), f64(),  extra()};
                }),
                maybe_f64(),
                extra()};
    }
    std::optional<Term> maybe_term() {
        if (coin()) return std::nullopt;
        return Term{text(), text()};
    }
    QuantityMap parameters() {
        QuantityMap m;
        for (std::size_t i = 0, n = below(3); i < n; ++i)
            m.insert_or_assign(text() + std::to_string(i),
                               Quantity{any(), maybe_text(), maybe_text()});
        return m;
    }
    Experiment experiment() {
        Experiment e;
        if (coin())
            e.sample = Sample{maybe_text(), maybe_text(), maybe_text(),
                              maybe_text(), maybe_text(), maybe_text()};
        if (coin())
            e.instrument = ExperimentInstrument{maybe_text(), maybe_text(), maybe_text(),
                                                maybe_text(), maybe_text(), maybe_term()};
        if (coin()) e.method = Method{maybe_text(), maybe_term(), maybe_term(), parameters()};
        if (coin())
            e.acquisition = Acquisition{maybe_text(), maybe_text(), maybe_text(),
                                        maybe_f64(),  maybe_text(), maybe_text()};
        e.measurements = list([&] {
            return Measurement{pick<MeasurementKind>(4),
                               list([&] { return u32(); }),
                               text(),
                               maybe_term(),
                               list([&] {
                                   return Term{text(), text()};
                               }),
                               parameters()};
        });
        e.notes = texts();
        for (std::size_t i = 0, n = below(3); i < n; ++i)
            e.provenance.insert_or_assign(text() + ".x" + std::to_string(i),
                                          Origin{pick<EvidenceKind>(4), text()});
        return e;
    }
    AcquisitionState acquisition_state() {
        return {pick<AcquisitionStateKind>(2),
                u64(),
                coin() ? std::optional(u64()) : std::nullopt,
                f64(),
                f64(),
                texts(),
                u64(),
                texts()};
    }
    PlateSummary plate() {
        PlateSummary p{maybe_text(), maybe_text(), maybe_text(), u32(), u32(),  {},
                       u32(),        u64(),        u64(),        u64(), coin(), extra()};
        p.wells = list([&] {
            return PlateWell{text(), text(), u32(), u32(), u32(), list([&] { return u32(); }),
                             u64()};
        });
        return p;
    }
    Assurance assurance() {
        Assurance a;
        a.level = pick<AssuranceLevel>(3);
        a.summary = text();
        a.fingerprint = text();
        a.variant = list([&] {
            return VariantFeature{pick<VariantKind>(12),     text(), scope(),
                                  pick<ValidationStatus>(3), u32(),  u32()};
        });
        a.reasons = texts();
        a.undecoded = list([&] { return Undecoded{text(), scope(), text()}; });
        a.assumed = list([&] { return Assumed{text(), text()}; });
        a.calibrations = list([&] {
            return Calibration{text(), pick<CalibrationStatus>(3), scope(), text()};
        });
        if (coin()) {
            a.inferred_fields = {u32(), u32(), texts()};
            if (a.inferred_fields.count == 0 && a.inferred_fields.of == 0)
                a.inferred_fields.examples.clear(); // not written then, so not read back
        }
        a.inferred = list([&] {
            return InferredValue{text(), text(), pick<ValidationStatus>(3), text()};
        });
        a.strict_refuses = scope();
        a.strict_withholds = list([&] { return Withheld{text(), text()}; });
        a.reader_confidence = pick<ReaderConfidence>(3);
        return a;
    }

    std::mt19937_64 rng_;
};

} // namespace tarnwhistle::core::info::testing
