#pragma once
// Ties the vendor's result signals of an OpenLab CDS result document to the signal parts of the
// injection container: by the sequence file's signal descriptors, else by the baseline anchor
// points of the peaks (which lie on the integrated signal), else when there is exactly one
// candidate on each side. Then flattens the peaks into rows carrying signal name and trace.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chrom/openlab_acaml.hpp"
#include "chrom/openlab_package.hpp"

namespace tarnwhistle::chrom {

enum class Association : std::uint8_t { SequenceFile, BaselineMatch, SingleSignal, Unmapped };

struct ResultPeakRow {
    AcamlPeak peak{};
    std::string signal{};
    std::optional<std::uint32_t> trace{}; // position of the part in trace order
    std::uint64_t result_signal = 0;
};

namespace openlab_dataset {

// "sequence_file", "baseline_match", "single_signal" or "unmapped".
std::string_view association_text(Association association);

// Trace positions of the parts: signals, then curves, then spectra, each in manifest order;
// none for missing and undecoded parts.
std::vector<std::optional<std::uint32_t>> trace_positions(const std::vector<SignalPart>& parts);

// The rows of every result signal's peaks and how they were tied. `sequence_signals` are the
// signal descriptors of the injection's measurement in the sequence file, when there is one.
std::pair<std::vector<ResultPeakRow>, Association>
associate(const AcamlDocument& document, const std::vector<SignalPart>& parts,
          const std::optional<std::vector<AcamlSignal>>& sequence_signals);

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
