#pragma once
// Everything of an exported mzML document before its first spectrum: declaration, root tags,
// vocabularies, file description, instrument, software, processing and the run start tag.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/info.hpp"

namespace tarnwhistle::mzml_writer {

using Term = std::pair<std::string, std::string>; // accession, name

struct HeaderRequest {
    std::string format_id;
    const core::SpectraInfo* run = nullptr;
    std::string input_path;
    bool thermo_native_ids = false;
    bool vendor_native_ids = false;
    bool has_spectra = false;
    std::uint64_t spectrum_count = 0;
    std::vector<Term> chromatogram_types;
};

struct MzmlHeader {
    std::string text;
    bool configurations_from_extra = false; // instrument configurations came from the input
};

MzmlHeader write_header(const HeaderRequest& request);

// The nativeID format term an mzML or mzMLb input declares in its first source file.
std::optional<Term> source_file_native_id_term(std::string_view format_id,
                                               const core::ExtraMap& run_extra);

} // namespace tarnwhistle::mzml_writer
