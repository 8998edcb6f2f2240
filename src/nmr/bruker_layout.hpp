#pragma once
// How the samples of a Bruker experiment lie in its files: the raw time-domain data (fid/ser)
// and each processed data set (pdata/<n>). Worked out from parameter files and file sizes only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "nmr/bruker_params.hpp"

namespace tarnwhistle::nmr::bruker {

// The fourteen processed file names, in the order a processed set lists them.
inline constexpr std::array<std::string_view, 14> kProcessedNames = {
    "1r",   "1i",   "2rr",  "2ri",  "2ir",  "2ii",  "3rrr",
    "3irr", "3rir", "3iir", "3rri", "3iri", "3rii", "3iii"};

// One pdata/<n> directory.
struct ProcessedSet {
    std::string path{}; // the directory
    std::uint32_t procno = 0;
    std::vector<ParameterFile> proc_files{}; // procs, proc2s … until the first missing
    std::vector<std::pair<std::string, std::uint64_t>> present{}; // processed files found, sizes
};

struct FidLayout {
    std::string data_file{}; // "fid" or "ser"
    std::vector<std::string> notes{};
    std::uint64_t file_len = 0;
    std::uint64_t td = 0;            // values per row
    std::uint64_t row_stride = 0;    // bytes from one row to the next
    std::uint64_t declared_rows = 0; // rows the parameters declare
    std::uint64_t file_rows = 0;     // rows whose td values lie wholly in the file
    bool float64 = false;            // DTYPA 2, else int32
    bool big_endian = false;         // BYTORDA 1
    bool complex = false;            // AQ_mod 1 or 3
    bool unpadded = false;           // ser rows not padded to 1024 bytes
};

struct ProcessedComponent {
    std::string label{};
    std::string file{};
    std::uint64_t size = 0;
};

struct ProcessedLayout {
    std::vector<std::uint64_t> si{};   // points per dimension, direct dimension first
    std::vector<std::uint64_t> xdim{}; // submatrix size per dimension
    std::vector<ProcessedComponent> components{};
    std::uint32_t procno = 0;
    std::uint32_t dims = 1;
    bool float64 = false;    // DTYPP 2
    bool big_endian = false; // BYTORDP 1
};

[[nodiscard]] core::Result<FidLayout> fid_layout(const ParameterFile& acqus,
                                                 const std::vector<ParameterFile>& acqu_dims,
                                                 std::string_view data_file,
                                                 std::uint64_t file_len);

// None when the set has no processing file or no processed file.
[[nodiscard]] core::Result<std::optional<ProcessedLayout>>
processed_layout(const ProcessedSet& set);

} // namespace tarnwhistle::nmr::bruker
