#include "mzml/params.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::mzml {
namespace {

using binary::BinaryErrorKind;
using binary::Compression;

struct CompressionTerm {
    std::string_view accession;
    Compression compression;
    Compression inner;
    std::string_view unsupported;
};

constexpr CompressionTerm kCompressionTerms[] = {
    {"MS:1000576", Compression::None, Compression::None, ""},
    {"MS:1000574", Compression::Zlib, Compression::None, ""},
    {"MS:1003088", Compression::Zlib, Compression::None, ""},
    {"MS:1003780", Compression::Zstd, Compression::None, ""},
    {"MS:1002312", Compression::NumpressLinear, Compression::None, ""},
    {"MS:1002313", Compression::NumpressPic, Compression::None, ""},
    {"MS:1002314", Compression::NumpressSlof, Compression::None, ""},
    {"MS:1002746", Compression::NumpressLinear, Compression::Zlib, ""},
    {"MS:1002747", Compression::NumpressPic, Compression::Zlib, ""},
    {"MS:1002748", Compression::NumpressSlof, Compression::Zlib, ""},
    {"MS:1003783", Compression::NumpressLinear, Compression::Zstd, ""},
    {"MS:1003784", Compression::NumpressPic, Compression::Zstd, ""},
    {"MS:1003785", Compression::NumpressSlof, Compression::Zstd, ""},
    {"MS:1003089", Compression::Unsupported, Compression::None,
     "truncation, delta prediction and zlib compression (MS:1003089)"},
    {"MS:1003090", Compression::Unsupported, Compression::None,
     "truncation, linear prediction and zlib compression (MS:1003090)"},
    {"MS:1003781", Compression::Unsupported, Compression::None,
     "byte-shuffled zstd compression (MS:1003781)"},
    {"MS:1003782", Compression::Unsupported, Compression::None,
     "dictionary-encoded zstd compression (MS:1003782)"},
    {"MS:1003826", Compression::Unsupported, Compression::None,
     "coordinate grid encoding (MS:1003826)"},
};

struct ValueTerm {
    std::string_view accession;
    binary::ValueType type;
};
constexpr ValueTerm kValueTerms[] = {
    {"MS:1000521", binary::ValueType::Float32},
    {"MS:1000523", binary::ValueType::Float64},
    {"MS:1000519", binary::ValueType::Int32},
    {"MS:1000522", binary::ValueType::Int64},
};

bool is_numpress(Compression c) {
    return c == Compression::NumpressLinear || c == Compression::NumpressPic ||
           c == Compression::NumpressSlof;
}

tl::unexpected<binary::BinaryError> invalid(std::string detail) {
    return tl::unexpected(binary::BinaryError{BinaryErrorKind::Invalid, std::move(detail)});
}

std::string attr_or_empty(const xml::XmlElement& e, std::string_view key) {
    const auto* v = e.attribute(key);
    return v ? *v : std::string();
}

std::optional<std::uint64_t> param_unsigned(const ParamList& params, std::string_view accession) {
    const auto* p = find_param(params, accession);
    if (!p) return std::nullopt;
    return xml::parse_unsigned(p->value);
}

// The most bytes `count` values may take in this encoding.
std::optional<std::uint64_t> companion_bound(const binary::ArrayEncoding& encoding,
                                             std::uint64_t count) {
    const std::uint64_t per_value =
        is_numpress(encoding.compression) ? 5 : binary::value_size(encoding.value_type);
    auto bytes = core::checked_mul<std::uint64_t>(count, per_value);
    if (!bytes || *bytes > UINT64_MAX / 2) return std::nullopt;
    std::uint64_t bound = *bytes + 16;
    const bool compressed = encoding.compression == Compression::Zlib ||
                            encoding.compression == Compression::Zstd ||
                            encoding.inner != Compression::None;
    if (compressed) bound += bound / 64 + 1024; // stored blocks of an incompressible stream
    if (encoding.compression == Compression::None) bound = *bytes;
    return bound;
}

// Values from an imzML companion file, when the array names its place there.
std::optional<binary::BinaryResult<std::vector<double>>>
companion_values(const ParamList& params, const ArrayStorage& storage,
                 const binary::ArrayEncoding& encoding) {
    const auto offset = param_unsigned(params, "IMS:1000102");
    const auto count = param_unsigned(params, "IMS:1000103");
    const auto length = param_unsigned(params, "IMS:1000104");
    if (!offset || !count || !length) return std::nullopt;
    const auto fail_here = [&](std::string detail) {
        return std::optional<binary::BinaryResult<std::vector<double>>>(invalid(std::move(detail)));
    };
    if (*length > UINT64_MAX - *offset || *offset + *length > storage.companion_size)
        return fail_here(
            fmt::format("external array at byte {} (+{}) lies past the end of {} ({} bytes)",
                        *offset, *length, storage.companion_name, storage.companion_size));
    // The stored bytes cannot be more than the values need (plus the headers and block overhead
    // of a coded or compressed stream): a larger length is refused before anything is read.
    const auto bound = companion_bound(encoding, *count);
    if (!bound || *length > *bound)
        return fail_here(fmt::format("external array of {} bytes is longer than {} values can take",
                                     *length, *count));
    auto source = storage.companion_fs->open(storage.companion_name);
    if (!source)
        return fail_here(fmt::format("{}: {}", storage.companion_name, source.error().text()));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*length));
    auto read = (*source)->read_exact_at(*offset, bytes);
    if (!read) return fail_here(fmt::format("{}: {}", storage.companion_name, read.error().text()));
    return std::optional(binary::decode_array(bytes, encoding, *count));
}

} // namespace

std::optional<CvParam> param_from_element(const xml::XmlElement& e) {
    if (e.name != "cvParam" && e.name != "userParam") return std::nullopt;
    return CvParam{attr_or_empty(e, "accession"), attr_or_empty(e, "name"),
                   attr_or_empty(e, "value"), attr_or_empty(e, "unitAccession"),
                   attr_or_empty(e, "unitName")};
}

ParamList collect_params(const std::vector<xml::XmlElement>& children, const ParamGroups& groups) {
    ParamList out;
    for (const auto& child : children) {
        if (child.name == "referenceableParamGroupRef") {
            const auto* ref = child.attribute("ref");
            if (!ref) continue;
            auto it = groups.find(*ref);
            if (it != groups.end()) out.insert(out.end(), it->second.begin(), it->second.end());
            continue;
        }
        if (auto p = param_from_element(child)) out.push_back(std::move(*p));
    }
    return out;
}

const CvParam* find_param(const ParamList& params, std::string_view accession) {
    for (const auto& p : params)
        if (p.accession == accession) return &p;
    return nullptr;
}

bool has_param(const ParamList& params, std::string_view accession) {
    return find_param(params, accession) != nullptr;
}

std::optional<double> param_number(const ParamList& params, std::string_view accession) {
    const auto* p = find_param(params, accession);
    if (!p) return std::nullopt;
    auto v = core::parse_double(core::text::trim_white_space(p->value));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<double> time_unit_factor(const CvParam& p) {
    if (p.unit_accession == "UO:0000010" || p.unit_name == "second") return 1.0;
    if (p.unit_accession == "UO:0000031" || p.unit_name == "minute") return 60.0;
    if (p.unit_accession == "UO:0000028" || p.unit_name == "millisecond") return 0.001;
    return std::nullopt;
}

std::string array_name(const ParamList& params) {
    for (const auto& p : params) {
        if (p.accession == "MS:1000514") return "mz";
        if (p.accession == "MS:1000515") return "intensity";
        if (p.accession == "MS:1000595") return "time";
        if (p.accession == "MS:1000786") return p.value.empty() ? p.name : p.value;
    }
    for (const auto& p : params)
        if (p.name.size() >= 6 && p.name.ends_with(" array")) return p.name;
    return "unknown array";
}

bool is_placeholder_array(const xml::XmlElement& element) {
    const auto* length = element.attribute("arrayLength");
    if (!length || core::text::trim_white_space(*length) != "0") return false;
    for (const auto& child : element.children) {
        if (child.name != "cvParam") continue;
        const auto* acc = child.attribute("accession");
        if (!acc || *acc != "MS:1002841") continue;
        const auto* value = child.attribute("value");
        if (!value || core::text::trim_white_space(*value).empty()) return true;
    }
    return false;
}

binary::BinaryResult<DataArray> read_binary_array(const xml::XmlElement& element,
                                                  const ParamGroups& groups,
                                                  std::uint64_t default_length,
                                                  const ArrayStorage& storage) {
    const ParamList params = collect_params(element.children, groups);
    DataArray out;
    if (has_param(params, "MS:1001479")) {
        out.name = array_name(params) + " (text)";
        return out;
    }
    binary::ArrayEncoding encoding;
    for (const auto& p : params) {
        const CompressionTerm* hit = nullptr;
        for (const auto& t : kCompressionTerms)
            if (p.accession == t.accession) hit = &t;
        if (hit) {
            encoding.compression = hit->compression;
            encoding.inner = hit->inner;
            encoding.unsupported = std::string(hit->unsupported);
            break;
        }
    }
    bool typed = false;
    for (const auto& p : params) {
        for (const auto& t : kValueTerms)
            if (p.accession == t.accession) {
                encoding.value_type = t.type;
                typed = true;
            }
        if (typed) break;
    }
    if (!typed && !is_numpress(encoding.compression)) return invalid("no binary data type term");
    std::uint64_t expected = default_length;
    if (const auto* length = element.attribute("arrayLength"))
        if (auto n = xml::parse_unsigned(*length)) expected = *n;

    std::optional<binary::BinaryResult<std::vector<double>>> decoded;
    if (storage.companion_fs) decoded = companion_values(params, storage, encoding);
    if (!decoded) {
        const auto* text_child = element.child("binary");
        std::string_view text = text_child ? std::string_view(text_child->text) : "";
        auto bytes = binary::decode_base64(text);
        if (!bytes) return tl::unexpected(bytes.error());
        if (!storage.companion_fs)
            if (const auto* enc = element.attribute("encodedLength"))
                if (auto n = xml::parse_unsigned(*enc))
                    out.encoded_length_matches = *n == bytes->significant;
        decoded = binary::decode_array(bytes->bytes, encoding, expected);
    }
    if (!*decoded) return tl::unexpected(decoded->error());
    out.values = std::move(**decoded);
    if (out.values.size() != expected)
        return invalid(fmt::format("array has {} values, defaultArrayLength/arrayLength says {}",
                                   out.values.size(), expected));
    out.name = array_name(params);
    if (out.name == "time")
        for (const auto& p : params)
            if (!p.unit_accession.empty() || !p.unit_name.empty()) {
                out.time_factor = time_unit_factor(p);
                break;
            }
    return out;
}

core::Result<std::vector<DataArray>>
read_binary_arrays(const std::vector<xml::XmlElement>& children, const ParamGroups& groups,
                   std::uint64_t default_length, std::uint64_t offset,
                   const ArrayStorage& storage) {
    std::vector<DataArray> out;
    const xml::XmlElement* list = nullptr;
    for (const auto& c : children)
        if (c.name == "binaryDataArrayList") {
            list = &c;
            break;
        }
    if (!list) return out;
    for (const auto& element : list->children) {
        if (element.name != "binaryDataArray" || is_placeholder_array(element)) continue;
        auto array = read_binary_array(element, groups, default_length, storage);
        if (!array) {
            const auto& e = array.error();
            if (e.kind == BinaryErrorKind::UnsupportedEncoding)
                return core::fail(core::error::unsupported_error(
                    fmt::format("binary array encoding {}", e.detail),
                    "Convert the file with a tool that writes zlib or MS-Numpress arrays (e.g. "
                    "msconvert --zlib).",
                    "mzml"));
            return core::fail(core::error::corrupt_error("mzml", e.display(), offset));
        }
        out.push_back(std::move(*array));
    }
    return out;
}

} // namespace tarnwhistle::mzml
