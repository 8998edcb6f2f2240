#pragma once
// Controlled-vocabulary parameters of mzML elements and the binary data arrays they describe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "mzml/binary.hpp"
#include "mzml/xml_element.hpp"

namespace tarnwhistle::mzml {

struct CvParam {
    std::string accession;
    std::string name;
    std::string value;
    std::string unit_accession;
    std::string unit_name;
};

using ParamList = std::vector<CvParam>;
using ParamGroups = std::unordered_map<std::string, ParamList>;

// A cvParam or userParam element as a parameter; none for any other element.
std::optional<CvParam> param_from_element(const xml::XmlElement& element);

// The parameters of the children, each group reference expanded in its place.
ParamList collect_params(const std::vector<xml::XmlElement>& children, const ParamGroups& groups);

// The first parameter with this accession.
const CvParam* find_param(const ParamList& params, std::string_view accession);
bool has_param(const ParamList& params, std::string_view accession);
// The trimmed value of the first parameter with this accession as a finite number.
std::optional<double> param_number(const ParamList& params, std::string_view accession);

// The factor that turns a time in this parameter's unit into seconds.
std::optional<double> time_unit_factor(const CvParam& param);
std::string array_name(const ParamList& params);

// Where the bytes of arrays lie: inline base64 text, or an imzML companion file.
struct ArrayStorage {
    core::FsPtr companion_fs{}; // null: inline
    std::string companion_name{};
    std::uint64_t companion_size = 0;
};

struct DataArray {
    std::string name;
    std::vector<double> values;
    std::optional<double> time_factor;
    bool encoded_length_matches = true;
};

bool is_placeholder_array(const xml::XmlElement& element);

// One binaryDataArray element.
[[nodiscard]] binary::BinaryResult<DataArray> read_binary_array(const xml::XmlElement& element,
                                                                const ParamGroups& groups,
                                                                std::uint64_t default_length,
                                                                const ArrayStorage& storage);

// Every array of a spectrum or chromatogram element, as core errors.
[[nodiscard]] core::Result<std::vector<DataArray>>
read_binary_arrays(const std::vector<xml::XmlElement>& children, const ParamGroups& groups,
                   std::uint64_t default_length, std::uint64_t offset, const ArrayStorage& storage);

} // namespace tarnwhistle::mzml
