#pragma once
// The FCS parser: the HEADER, primary TEXT, parameters and segment locations of every data set
// along the $NEXTDATA chain. It never reads event values.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/bytes.hpp"
#include "core/check.hpp"
#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "core/source/source.hpp"
#include "fcs/keywords.hpp"

namespace tarnwhistle::fcs::file {

using keywords::DataType;
using keywords::FcsParameter;
using keywords::KeywordList;

enum class DataMode : std::uint8_t { List, Correlated, Uncorrelated };

struct ByteOrder {
    enum class Kind : std::uint8_t { Little, Big, Mixed };
    Kind kind = Kind::Little;
    std::string text{}; // the trimmed keyword value (kept for every kind)
};

enum class DataOffsetSource : std::uint8_t { Text, Header };

struct FcsHeader {
    std::string version{};
    std::uint64_t text_begin = 0, text_end = 0, data_begin = 0, data_end = 0;
    std::uint64_t analysis_begin = 0, analysis_end = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> others{};
    std::uint64_t others_end = 58;
    std::vector<std::string> blank_fields{};
};

struct KeywordSegment {
    std::uint64_t begin = 0, end = 0; // absolute, inclusive
    std::optional<KeywordList> keywords{};
    std::optional<std::string> note{};
};

struct FcsDataSet {
    std::uint32_t index = 0;
    std::uint64_t start = 0;
    FcsHeader header{};
    std::uint8_t delimiter = '/';
    std::uint64_t text_begin = 0, text_end = 0;
    KeywordList keywords{};
    std::optional<KeywordSegment> supplemental{};
    std::optional<KeywordSegment> analysis{};
    // Built only up to the highest $Pn number the TEXT mentions; `declared_parameters` keeps $PAR
    // (capped) so a $PAR beyond the described parameters still leaves the events undecodable.
    std::vector<FcsParameter> parameters{};
    std::uint32_t declared_parameters = 0;
    std::vector<core::Finding> findings{};
    std::optional<std::uint64_t> tot{};
    std::optional<DataType> datatype{};
    std::optional<DataMode> mode{};
    std::optional<ByteOrder> byte_order{};
    std::optional<std::pair<std::uint64_t, std::uint64_t>> data{};
    std::optional<DataOffsetSource> data_source{};
    std::uint64_t next_data = 0;
};

struct FcsFile {
    std::string name{};
    std::vector<FcsDataSet> data_sets{};
    std::vector<core::Finding> findings{};
    std::uint64_t file_len = 0;
};

// What an open keeps per file: the parse and how to reach the input again.
struct ParsedFile {
    std::string name{};
    FcsFile file{};
    core::FsPtr fs{};
};

inline constexpr std::uint32_t kMaxParameters = 100'000;
inline constexpr std::uint32_t kMaxDataSets = 10'000;
inline constexpr std::uint64_t kMaxSegmentBytes = 100'000'000;

[[nodiscard]] core::Result<FcsFile> parse_source(const core::Source& source,
                                                 const std::string& name);
[[nodiscard]] core::Result<FcsFile> parse_file(const core::Fs& fs, const std::string& name);
[[nodiscard]] core::Result<ParsedFile> parse_request(const core::OpenRequest& request);
[[nodiscard]] core::Result<ParsedFile> parse_path(const std::string& path);

// min(limit, end - start) bytes at `start`, zero-filled past a short read; empty when end <= start.
[[nodiscard]] core::Result<std::vector<std::uint8_t>>
read_range(const core::Source& input, const std::string& name, std::uint64_t start,
           std::uint64_t limit, std::uint64_t end);

// Bytes per event, or none when $DATATYPE is unusable, there is no parameter, a field width
// breaks its rule, $PAR declares parameters the TEXT does not describe, or the sum overflows.
std::optional<std::uint64_t> event_size(const FcsDataSet& data_set);

// The field width in bytes of one parameter (A: $PnB characters; otherwise $PnB/8, whole bytes
// only), or the failure message.
tl::expected<std::uint64_t, std::string> field_width(const FcsParameter& parameter,
                                                     std::optional<DataType> set_type);

// The last byte of the data set: the largest absolute offset its HEADER and segments reach. The
// CRC field follows it, and the next data set of the chain must start after it.
std::uint64_t data_set_end(const FcsDataSet& data_set);

// The parameter's own $PnDATATYPE, else the data set's.
std::optional<DataType> effective_type(const FcsParameter& parameter,
                                       std::optional<DataType> set_type);

} // namespace tarnwhistle::fcs::file
