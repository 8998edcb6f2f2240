#pragma once
// One pass of the mzML export: the whole indexed document streamed into an open file, with the
// byte offset of every element, the array digests and the SHA-1 of everything up to the checksum.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.hpp"
#include "mzml_writer/chromatograms.hpp"
#include "mzml_writer/spectrum_element.hpp"

namespace tarnwhistle::mzml_writer {

struct MzmlWriteRequest {
    int fd = -1;           // the temporary file, rewritten from its start by every pass
    std::string temp_path; // shown in errors
    const core::FileInfo* info = nullptr;
    const core::SpectraInfo* run_info = nullptr;
    std::string input_path;
    bool thermo_native_ids = false;
    bool vendor_native_ids = false;
    bool agilent_scan_ids = false;
    bool keep_stored_native_ids = false;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> spectra; // inclusive range
    std::vector<Term> chromatogram_types;
    const core::Dataset* dataset = nullptr;
    std::uint32_t run = 0;
    bool centroid = false;
    std::optional<std::vector<MzmlChromatogram>> chromatograms; // taken by the first pass
};

struct MzmlPassState {
    std::set<std::uint64_t> skip;
    std::vector<std::string> warnings;
};

struct MzmlWriteResult {
    std::vector<std::uint64_t> spectrum_offsets;
    std::vector<Digest> spectrum_digests;
    std::vector<std::uint64_t> chromatogram_offsets;
    std::vector<Digest> chromatogram_digests;
    std::string sha1;
    std::uint64_t points_written = 0;
    std::uint64_t index_list_offset = 0;
    std::vector<RefusedSpectrum> refused;
    std::uint64_t renamed_ids = 0; // spectra whose repeated id got a suffix
    std::string first_renamed_id;
};

[[nodiscard]] core::Result<MzmlWriteResult> write_document(MzmlWriteRequest& request,
                                                           const MzmlPassState& state);

} // namespace tarnwhistle::mzml_writer
