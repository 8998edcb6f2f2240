#pragma once
// Spectra of the exported run as <spectrum> elements: reading them in bounded batches, their
// mzML ids, and the element text with its two zlib arrays and the digest of those arrays.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/dataset.hpp"
#include "mzml_writer/text.hpp"

namespace tarnwhistle::mzml_writer {

enum class NativeIdForm : std::uint8_t { Stored, AgilentScanId, Thermo, ScanNumber };

inline constexpr std::size_t kBatchSpectra = 256;
inline constexpr std::uint64_t kBatchPoints = 4'194'304;

struct RefusedSpectrum {
    std::uint64_t index = 0;
    core::Error error;
};

// Ids already given in this pass: a repeated id gets " duplicate={n}" appended, n counting the
// repeats of that id from 2, so every id of the document is unique and the suffix is stable.
struct IdLedger {
    std::unordered_map<std::string, std::uint64_t> seen;
    std::uint64_t renamed = 0;
    std::string first_renamed;
};

struct SpectrumItem {
    core::Spectrum spectrum;
    std::string id;
};

struct SpectrumBatch {
    std::vector<SpectrumItem> items;
    std::uint64_t next_index = 0;
    std::vector<RefusedSpectrum> refused;
};

struct BatchSource {
    const core::Dataset* dataset = nullptr;
    std::uint32_t run = 0;
    bool centroid = false;
    std::uint64_t last = 0; // inclusive
    const std::set<std::uint64_t>* skip = nullptr;
    NativeIdForm form = NativeIdForm::ScanNumber;
    IdLedger* ids = nullptr;
};

[[nodiscard]] core::Result<SpectrumBatch> read_spectrum_batch(const BatchSource& source,
                                                              std::uint64_t first);

struct EncodedSpectrum {
    std::string text;
    Digest digest;
};

[[nodiscard]] core::Result<EncodedSpectrum> write_spectrum_element(const core::Spectrum& spectrum,
                                                                   std::uint64_t position,
                                                                   const std::string& id,
                                                                   bool ic2_allowed);

struct EncodedBatch {
    std::vector<core::Result<EncodedSpectrum>> encoded;
    core::Result<SpectrumBatch> next;
};

// Encodes the batch on the work pool while the next batch is read.
EncodedBatch encode_batch(const SpectrumBatch& current, const BatchSource& source,
                          std::uint64_t written_before, bool ic2_allowed);

// Words of a text split at Unicode white space.
std::vector<std::string_view> filter_words(std::string_view text);

} // namespace tarnwhistle::mzml_writer
