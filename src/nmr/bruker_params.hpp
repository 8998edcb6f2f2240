#pragma once
// Bruker TopSpin parameter files (acqus, acquNs, procs, procNs): JCAMP-style "##key= value"
// records, "##$NAME= value" parameters with typed values, "$$" comment lines. A file that breaks
// the grammar is never refused: what does not fit becomes a warning and the rest is kept.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::nmr::bruker {

inline constexpr std::string_view kFormatId = "bruker-nmr";
// Parameter files and nuslist are small text files; anything larger is not one.
inline constexpr std::uint64_t kMaxParameterFile = 16ull * 1024 * 1024;

struct ParamValue;
using ParamArray = std::vector<ParamValue>;

// Int, Float (also infinite and NaN), Text or Array, in this tag order.
struct ParamValue {
    std::variant<std::int64_t, double, std::string, ParamArray> value{};

    const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&value); }
    const double* as_float() const { return std::get_if<double>(&value); }
    const std::string* as_text() const { return std::get_if<std::string>(&value); }
    const ParamArray* as_array() const { return std::get_if<ParamArray>(&value); }
};

struct ParameterFile {
    std::string name{}; // as asked for (acqus, procs …), not the full path
    std::vector<std::pair<std::string, std::string>> headers{};
    std::vector<std::string> comments{};
    std::vector<std::pair<std::string, ParamValue>> params{};
    std::vector<std::string> warnings{};
    std::optional<std::string> title{};
    std::uint64_t size_bytes = 0;
    bool saw_end = false;
    bool not_utf8 = false;
};

// The scalar rule: a decimal integer, else a decimal float, else inf/nan spellings, else text.
ParamValue parse_value(std::string_view text);

// Appends the items of one line of an array body; `open` is a string still open from an earlier
// line (and stays open when this line does not close it).
void push_array_items(std::string_view line, ParamArray& items, std::optional<std::string>& open);

// Parses the bytes of one parameter file.
ParameterFile parse_parameter_file(std::string name, std::span<const std::uint8_t> bytes);

// Reads dir/name: none when it does not exist or is a directory; a corrupt-file error above
// 16 MiB; the I/O error of a failed read.
[[nodiscard]] core::Result<std::optional<ParameterFile>>
read_parameter_file(const core::Fs& fs, std::string_view dir, std::string_view name);

// The first parameter of that name (exact, letter case included), or none.
const ParamValue* find_param(const ParameterFile& file, std::string_view name);

// An Int as it is, a Float below 9e15 in magnitude without fraction; nothing else.
std::optional<std::int64_t> numeric(const ParamValue& value);
// numeric() of the first parameter of that name.
std::optional<std::int64_t> param_int(const ParameterFile& file, std::string_view name);
// The first parameter of that name as a float (Int converted, Float as it is, non-finite kept).
std::optional<double> param_float(const ParameterFile& file, std::string_view name);

// The whole content of a small file through the file system: the I/O error of the open or read,
// or the corrupt-file error "{label} is {n} bytes; not a parameter file" above `cap`.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> read_small_file(const core::Fs& fs,
                                                                      const std::string& path,
                                                                      std::string_view label,
                                                                      std::uint64_t cap);

} // namespace tarnwhistle::nmr::bruker
