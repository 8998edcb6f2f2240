#include "nmr/bruker_facts.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

core::JsonValue finite_or_null(double v) {
    return std::isfinite(v) ? core::JsonValue(v) : core::JsonValue(nullptr);
}

std::optional<double> number_of(const ParamValue* value) {
    if (!value) return std::nullopt;
    if (const auto* i = value->as_int()) return static_cast<double>(*i);
    if (const auto* d = value->as_float()) return *d;
    return std::nullopt;
}

struct DelayRow {
    int decim;
    double v10, v11, v12, v13; // NaN: not in that column
};
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// Group delay of the Bruker digital filters in points, by DECIM (rows) and DSPFVS 10 to 13.
const DelayRow kDelays[] = {
    {2, 44.75, 46, 46, 2.75},
    {3, 33.5, 36.5, 36.5, 17.0 / 6},
    {4, 66.625, 48, 48, 2.875},
    {6, 709.0 / 12, 301.0 / 6, 301.0 / 6, 35.0 / 12},
    {8, 68.5625, 53.25, 53.25, 2.9375},
    {12, 60.375, 69.5, 69.5, 71.0 / 24},
    {16, 69.53125, 72.25, 71.625, 2.96875},
    {24, 2929.0 / 48, 421.0 / 6, 421.0 / 6, 143.0 / 48},
    {32, 70.015625, 72.75, 72.125, 2.984375},
    {48, 61.34375, 70.5, 70.5, 287.0 / 96},
    {64, 70.2578125, 73, 72.375, 2.9921875},
    {96, 11809.0 / 192, 212.0 / 3, 212.0 / 3, 575.0 / 192},
    {128, 70.37890625, 72.5, 72.5, kNone},
    {192, 61.5859375, 214.0 / 3, 214.0 / 3, kNone},
    {256, 70.439453125, 72.25, 72.25, kNone},
    {384, 47329.0 / 768, 215.0 / 3, 215.0 / 3, kNone},
    {512, 70.4697265625, 72.125, 72.125, kNone},
    {768, 61.646484375, 431.0 / 6, 431.0 / 6, kNone},
    {1024, 70.48486328125, 72.0625, 72.0625, kNone},
    {1536, 189409.0 / 3072, 863.0 / 12, 863.0 / 12, kNone},
    {2048, 70.492431640625, 72.03125, 72.03125, kNone},
};

} // namespace

std::optional<core::JsonValue> param_number(const ParameterFile& file, std::string_view name) {
    const ParamValue* value = find_param(file, name);
    if (!value) return std::nullopt;
    if (const auto* i = value->as_int()) return core::JsonValue(*i);
    if (const auto* d = value->as_float(); d && std::isfinite(*d)) return core::JsonValue(*d);
    return std::nullopt;
}

std::optional<core::JsonValue> param_text(const ParameterFile& file, std::string_view name) {
    const ParamValue* value = find_param(file, name);
    if (!value || !value->as_text()) return std::nullopt;
    const auto trimmed = core::text::trim_white_space(*value->as_text());
    if (trimmed.empty()) return std::nullopt;
    return core::JsonValue(std::string(trimmed));
}

void put_extra(core::ExtraMap& map, std::string key, std::optional<core::JsonValue> value) {
    if (value) map.insert_or_assign(std::move(key), std::move(*value));
}

std::optional<core::JsonValue> chemical_shift_axis(const ParameterFile& file, std::uint64_t n) {
    const auto offset = number_of(find_param(file, "OFFSET"));
    const auto sw = number_of(find_param(file, "SW_p"));
    const auto sf = number_of(find_param(file, "SF"));
    if (!offset || !sw || !sf || n == 0 || *sf == 0) return std::nullopt;
    const double step = -*sw / (*sf * static_cast<double>(n));
    core::json::Object axis;
    axis.push_back("quantity", "chemical_shift");
    axis.push_back("unit", "ppm");
    axis.push_back("first", finite_or_null(*offset));
    axis.push_back("step", finite_or_null(step));
    axis.push_back("last", finite_or_null(*offset + static_cast<double>(n - 1) * step));
    axis.push_back("size", n);
    axis.push_back("spectral_width_hz", finite_or_null(*sw));
    axis.push_back("spectrometer_frequency_mhz", finite_or_null(*sf));
    return core::JsonValue(std::move(axis));
}

GroupDelay group_delay(const ParameterFile& acqus) {
    if (const auto grpdly = number_of(find_param(acqus, "GRPDLY")); grpdly && *grpdly > 0)
        return {*grpdly, "GRPDLY"};
    const auto dspfvs = param_int(acqus, "DSPFVS");
    const auto decim = number_of(find_param(acqus, "DECIM"));
    if (dspfvs) {
        if (decim && std::isfinite(*decim) && std::trunc(*decim) == *decim && *dspfvs >= 10 &&
            *dspfvs <= 13) {
            for (const auto& row : kDelays) {
                if (row.decim != *decim) continue;
                const double v = *dspfvs == 10   ? row.v10
                                 : *dspfvs == 11 ? row.v11
                                 : *dspfvs == 12 ? row.v12
                                                 : row.v13;
                if (!std::isnan(v)) return {v, "DSPFVS/DECIM table"};
            }
        } else if (*dspfvs > 13) {
            return {std::nullopt, "not recorded (GRPDLY absent or not positive)"};
        }
    }
    return {std::nullopt, "not determined (DSPFVS/DECIM not in the table)"};
}

std::optional<Software> software_from_title(const ParameterFile& file) {
    if (!file.title) return std::nullopt;
    std::string_view text = *file.title;
    if (const auto comma = text.find(','); comma != std::string_view::npos)
        text = text.substr(comma + 1);
    std::vector<std::string_view> words;
    for (const auto word : core::text::white_space_words(text))
        if (!core::text::equals_ignore_ascii_case(word, "version")) words.push_back(word);
    if (words.empty()) return std::nullopt;
    Software software;
    software.name = std::string(words.front());
    if (words.size() > 1) {
        std::string version;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (i > 1) version += ' ';
            version += words[i];
        }
        software.version = std::move(version);
    }
    return software;
}

std::int64_t normalization_exponent(const ParameterFile& file, std::string_view name) {
    const auto nc = param_int(file, name);
    return nc ? std::clamp<std::int64_t>(*nc, -1000, 1000) : 0;
}

void decode_samples(std::span<const std::uint8_t> bytes, bool float64, bool big_endian,
                    std::vector<double>& out) {
    const bool swap = big_endian != (std::endian::native == std::endian::big);
    if (float64) {
        const std::size_t n = bytes.size() / 8;
        const std::size_t base = out.size();
        out.resize(base + n);
        std::memcpy(out.data() + base, bytes.data(), n * 8);
        if (swap) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t u;
                std::memcpy(&u, out.data() + base + i, 8);
                u = __builtin_bswap64(u);
                std::memcpy(out.data() + base + i, &u, 8);
            }
        }
        return;
    }
    const std::size_t n = bytes.size() / 4;
    const std::size_t base = out.size();
    out.resize(base + n);
    const std::uint8_t* p = bytes.data();
    double* o = out.data() + base;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u;
        std::memcpy(&u, p + 4 * i, 4);
        if (swap) u = __builtin_bswap32(u);
        o[i] = static_cast<double>(static_cast<std::int32_t>(u));
    }
}

} // namespace tarnwhistle::nmr::bruker
