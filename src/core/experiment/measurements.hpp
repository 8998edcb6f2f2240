#pragma once
// The measurement list of an experiment: one entry per distinct kind of image, one per table, one
// per distinct kind of trace and one per spectra run, each with its technique, terms, a short
// description and its parameters.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/experiment/context.hpp"

namespace tarnwhistle::core::experiment {

enum class DataTypeClass : std::uint8_t { Nmr, Infrared, UvVis, Mass, Raman, Other };

// Appends the measurements of the summary (images, tables, traces, spectra runs, in this order)
// with one origin each under "measurements[n]".
void derive_measurements(DerivationContext& ctx);

// Appends the measurement and records (inferred, source) under its path.
void push_measurement(Experiment& e, Measurement m, std::string_view source);
// "images[3]", "images[0,2,5]", "traces[0..11]" (7 or more), "tables[]" (none).
std::string measurement_source(std::string_view section, std::span<const std::uint32_t> indices);

// The per-kind builders.
Measurement image_measurement(std::string_view family, const ImageInfo& image);
Measurement table_measurement(std::string_view family, const TableInfo& table);
Measurement trace_measurement(const DerivationContext& ctx, const TraceInfo& trace);
Measurement ms_measurement(const DerivationContext& ctx, const SpectraInfo& run);

// The class of a spectroscopy data-type text ("INFRARED SPECTRUM" → infrared).
DataTypeClass classify_data_type(std::string_view text);
// The class of the value text at "traces[0].extra.data_type" (tables[0] when there is no trace).
std::optional<DataTypeClass> data_type_kind(const DerivationContext& ctx);
// The NMR nucleus of a trace's extra map: "nucleus" without leading "^" and blanks; none for an
// empty text or "off".
std::optional<std::string> nucleus(const ExtraMap& extra);

// Parameter values: a plain count, and a list of texts.
Quantity count_quantity(std::uint64_t n);
Quantity text_list_quantity(const std::vector<std::string>& texts);

} // namespace tarnwhistle::core::experiment
