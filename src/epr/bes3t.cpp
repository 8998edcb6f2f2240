#include "epr/bes3t.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/assurance/features.hpp"
#include "core/experiment/setters.hpp"
#include "core/experiment/terms.hpp"
#include "core/source/capped_read.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/trace_table_dataset.hpp"
#include "epr/common.hpp"

namespace tarnwhistle::epr {

namespace cj = core::json;
using common::EprAxis;

namespace {

constexpr std::string_view kFormat = "bruker-bes3t";
constexpr std::uint64_t kMaxDescriptor = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxData = 1024 * 1024 * 1024;

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}
core::Error unsupported(std::string what, std::string_view hint) {
    return core::error::unsupported_error(std::move(what), hint, kFormat);
}

struct SampleType {
    char letter;
    std::uint32_t bytes;
    std::string_view dtype;
};

std::optional<SampleType> number_format(std::string_view text) {
    const std::string_view t = params::trim(text);
    if (t.size() != 1) return std::nullopt;
    switch (t[0]) {
    case 'C':
    case 'c':
        return SampleType{'C', 1, "int8"};
    case 'S':
    case 's':
        return SampleType{'S', 2, "int16"};
    case 'I':
    case 'i':
        return SampleType{'I', 4, "int32"};
    case 'F':
    case 'f':
        return SampleType{'F', 4, "float32"};
    case 'D':
    case 'd':
        return SampleType{'D', 8, "float64"};
    default:
        return std::nullopt;
    }
}

template <class T> T load(const std::uint8_t* p, bool big) {
    std::array<std::uint8_t, sizeof(T)> b;
    std::memcpy(b.data(), p, sizeof(T));
    if (big == (std::endian::native == std::endian::little)) std::reverse(b.begin(), b.end());
    T v;
    std::memcpy(&v, b.data(), sizeof(T));
    return v;
}

double decode_sample(const SampleType& type, const std::uint8_t* p, bool big) {
    switch (type.letter) {
    case 'C':
        return static_cast<std::int8_t>(*p);
    case 'S':
        return load<std::int16_t>(p, big);
    case 'I':
        return load<std::int32_t>(p, big);
    case 'F':
        return load<float>(p, big);
    default:
        return load<double>(p, big);
    }
}

std::vector<double> decode_samples(const SampleType& type, std::span<const std::uint8_t> bytes,
                                   bool big) {
    const std::size_t n = bytes.size() / type.bytes;
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = decode_sample(type, bytes.data() + i * type.bytes, big);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool iequal(std::string_view a, std::string_view b) {
    return ascii_upper(a) == ascii_upper(b);
}

std::string decode_text(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (core::text::is_valid_utf8(raw)) return std::string(raw);
    return core::text::latin1_to_string(bytes);
}

core::Result<std::uint64_t> point_count(const params::DescriptorFile& d, std::string_view key) {
    const auto value = params::descriptor_text(d, key);
    if (!value) return std::uint64_t{1};
    std::string_view t = params::trim(*value);
    if (t.starts_with('+')) t.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n == 0)
        return core::fail(corrupt(fmt::format("{} is `{}`, not a count", key, *value)));
    return n;
}

// The extension of the last path component: text after its last dot, none for a leading-dot-only
// name.
std::optional<std::string_view> extension(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return last.substr(dot + 1);
}

std::string with_extension(std::string_view path, std::string_view ext) {
    return std::string(path.substr(0, path.rfind('.') + 1)) + std::string(ext);
}

// The companion as named, or, when no file has that exact name, the one file of its folder whose
// name differs only in letter case (instruments write pairs such as run.dsc beside run.DTA).
std::string existing_spelling(const core::Fs& fs, const std::string& path) {
    if (fs.exists(path)) return path;
    const std::size_t slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    auto entries = fs.read_dir(dir);
    if (!entries) return path;
    std::optional<std::string> found;
    for (const auto& e : *entries) {
        const std::string_view p = e.path();
        const std::string_view other =
            p.substr(p.find_last_of('/') == std::string_view::npos ? 0 : p.find_last_of('/') + 1);
        if (!iequal(other, name)) continue;
        if (found) return path; // two spellings: none is the companion
        found = slash == std::string::npos ? std::string(other)
                                           : path.substr(0, slash + 1) + std::string(other);
    }
    return found.value_or(path);
}

struct AxisRead {
    EprAxis axis;
    std::optional<SampleType> file_type;
};

core::Result<AxisRead> read_axis(const core::OpenRequest& request, const params::DescriptorFile& d,
                                 const std::string& descriptor_path, char letter, std::uint64_t n,
                                 bool big, std::vector<core::Finding>& findings,
                                 std::vector<std::string>& members) {
    const std::string L(1, letter);
    EprAxis axis;
    axis.label = params::descriptor_text(d, L + "NAM").value_or("");
    axis.unit = params::descriptor_text(d, L + "UNI").value_or("");
    const std::string type = params::descriptor_text(d, L + "TYP").value_or("IDX");
    axis.quantity = common::quantity_for_axis(axis.label, axis.unit);
    const auto index_axis = [] {
        EprAxis a;
        a.quantity = "points";
        a.first = 0;
        a.step = 1;
        return a;
    };
    if (type == "IDX" || type == "NODATA") {
        const auto min_text = params::descriptor_text(d, L + "MIN");
        const auto wid_text = params::descriptor_text(d, L + "WID");
        // Not-a-number marks a value that is absent or does not read.
        const double min =
            min_text ? params::first_number(*min_text).value_or(std::nan("")) : std::nan("");
        const double wid =
            wid_text ? params::first_number(*wid_text).value_or(std::nan("")) : std::nan("");
        if (std::isnan(min) || std::isnan(wid)) {
            if (n >= 2)
                return core::fail(
                    corrupt(fmt::format("{}TYP IDX without {}MIN and {}WID", L, L, L)));
            return AxisRead{index_axis(), std::nullopt};
        }
        if (n < 2 || wid != 0) {
            axis.first = min;
            axis.step = n < 2 ? 0 : wid / static_cast<double>(n - 1);
            return AxisRead{axis, std::nullopt};
        }
        findings.push_back({core::Severity::Warning, "zero_width_axis",
                            fmt::format("{} axis has zero width: points are numbered instead", L),
                            std::nullopt});
        return AxisRead{index_axis(), std::nullopt};
    }
    if (type == "NTUP")
        return core::fail(
            unsupported(fmt::format("{} axis of type NTUP", L), "N-tuple axes are not read."));
    if (type != "IGD")
        return core::fail(unsupported(fmt::format("{} axis of type `{}`", L, type),
                                      "Only IDX and IGD axes are read."));
    const auto ext = extension(descriptor_path);
    const std::string axis_ext = ext && *ext == "dsc"
                                     ? std::string(1, static_cast<char>(letter - 'A' + 'a')) + "gf"
                                     : L + "GF";
    const std::string path = with_extension(descriptor_path, axis_ext);
    const auto fmt_value = params::descriptor_text(d, L + "FMT");
    const auto sample = fmt_value ? number_format(*fmt_value) : std::nullopt;
    if (!sample || sample->letter == 'C')
        return core::fail(
            unsupported(fmt::format("{} axis file in format `{}`", L, fmt_value.value_or("")),
                        "Only D, F, I and S axis files are read."));
    if (n > UINT64_MAX / sample->bytes) return core::fail(corrupt("axis too long"));
    const std::uint64_t need = n * sample->bytes;
    // Only the values the axis needs are read, whatever the axis file's length.
    auto bytes = common::read_file(
        *request.fs, existing_spelling(*request.fs, path), UINT64_MAX,
        [](std::uint64_t) { return core::error::other_error(""); }, need);
    if (!bytes)
        return core::fail(corrupt(
            fmt::format("{}TYP IGD but the axis file {} is missing", L, common::file_name(path))));
    if (bytes->size() < need)
        return core::fail(corrupt(fmt::format("axis file {}GF holds {} bytes; {} {} values need {}",
                                              L, bytes->size(), n, sample->dtype, need)));
    axis.values = decode_samples(*sample, bytes->span().first(static_cast<std::size_t>(need)), big);
    members.push_back(path);
    return AxisRead{axis, sample};
}

double axis_value(const EprAxis& a, std::uint64_t i) {
    if (a.values)
        return i < a.values->size() ? (*a.values)[static_cast<std::size_t>(i)] : std::nan("");
    return a.first + static_cast<double>(i) * a.step;
}

// Pairs (harmonic, phase) from the device sections' Enable…Harm switches, when one per component.
std::optional<std::vector<std::pair<int, int>>> enabled_harmonics(const params::DescriptorFile& d,
                                                                  std::size_t components) {
    if (components < 2) return std::nullopt;
    const auto find = [&](const std::string& key) -> std::optional<std::string> {
        for (const auto& section : d.device_parameters)
            for (const auto& [k, v] : section.entries)
                if (k == key) return v;
        return std::nullopt;
    };
    std::vector<std::pair<int, int>> out;
    static constexpr std::string_view kOrdinals[] = {"1st", "2nd", "3rd", "4th", "5th"};
    for (int h = 1; h <= 5; ++h) {
        const std::string key = fmt::format("Enable{}Harm", kOrdinals[h - 1]);
        if (find(key) == "True") out.emplace_back(h, 0);
        if (find(key + "90") == "True") out.emplace_back(h, 90);
    }
    if (out.size() != components) return std::nullopt;
    return out;
}

core::Result<core::TraceTableContent> read_data_set(const core::OpenRequest& request) {
    const auto pair = bes3t::companion_paths(request.path);
    if (!pair)
        return core::fail(core::error::usage_error(
            fmt::format("{} is not a BES3T file (.DSC or .DTA)", request.path)));
    const std::string descriptor_path = existing_spelling(*request.fs, pair->first);
    const std::string data_path = existing_spelling(*request.fs, pair->second);
    TW_TRY(descriptor_bytes,
           common::read_file(*request.fs, descriptor_path, kMaxDescriptor, [](std::uint64_t) {
               return corrupt("descriptor larger than 16 MiB");
           }));
    if (!bes3t::looks_like_descriptor(descriptor_bytes.span()))
        return core::fail(corrupt("the .DSC file does not start with a #DESC layer"));
    const params::DescriptorFile d = params::parse_descriptor(decode_text(descriptor_bytes.span()));
    TW_TRY(data, common::read_file(*request.fs, data_path, kMaxData, [](std::uint64_t len) {
               return unsupported(fmt::format("a {} MiB .DTA file", len / 1'048'576),
                                  "Data sets larger than 1 GiB are not read.");
           }));
    core::TraceTableContent content;
    content.member_files = {descriptor_path, data_path};

    std::vector<bool> complex;
    const auto ikkf = params::descriptor_text(d, "IKKF");
    if (!ikkf)
        content.findings.push_back({core::Severity::Warning, "missing_ikkf",
                                    "no IKKF in the descriptor: the data are read as real",
                                    std::nullopt});
    {
        std::string_view list = ikkf ? std::string_view(*ikkf) : std::string_view("REAL");
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = list.find(',', start);
            const std::string token = ascii_upper(params::trim(list.substr(
                start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
            if (token == "REAL")
                complex.push_back(false);
            else if (token == "CPLX")
                complex.push_back(true);
            else
                return core::fail(unsupported(fmt::format("IKKF value `{}`", token),
                                              "Only REAL and CPLX data are read."));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    const auto irfmt = params::descriptor_text(d, "IRFMT");
    if (!irfmt) return core::fail(corrupt("the descriptor has no IRFMT"));
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::string_view(*irfmt).find(',', start);
        tokens.push_back(std::string_view(*irfmt).substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (tokens.size() != complex.size())
        return core::fail(corrupt(fmt::format("IKKF lists {} values per point but IRFMT {}",
                                              complex.size(), tokens.size())));
    std::vector<SampleType> types;
    for (const auto token : tokens) {
        const auto t = number_format(token);
        if (!t) {
            const std::string up = ascii_upper(token);
            if (up == "0" || up == "N")
                return core::fail(unsupported("a BES3T data set without data",
                                              "The descriptor says the data set holds no data."));
            if (up == "A")
                return core::fail(unsupported(
                    "BES3T data stored as ASCII",
                    "ASCII BES3T data sets are not read; export the data as binary from Xepr."));
            return core::fail(
                unsupported(fmt::format("IRFMT `{}`", up), "Only C, S, I, F and D data are read."));
        }
        types.push_back(*t);
    }
    const bool any_complex = std::find(complex.begin(), complex.end(), true) != complex.end();
    if (const auto iifmt = params::descriptor_text(d, "IIFMT");
        iifmt && any_complex && !iequal(*iifmt, *irfmt))
        return core::fail(
            unsupported(fmt::format("IIFMT `{}` differing from IRFMT", *iifmt),
                        "Real and imaginary parts in different number formats are not read."));
    for (std::size_t i = 1; i < types.size(); ++i)
        if (types[i].letter != types[i - 1].letter)
            return core::fail(
                unsupported("data values of one point in different number formats",
                            "Points whose values have different formats are not read."));
    const SampleType type = types.front();
    bool big = true;
    if (const auto bseq = params::descriptor_text(d, "BSEQ")) {
        if (*bseq == "LIT")
            big = false;
        else if (*bseq != "BIG")
            return core::fail(corrupt(fmt::format("BSEQ `{}` is neither BIG nor LIT", *bseq)));
    } else {
        content.findings.push_back({core::Severity::Warning, "missing_bseq",
                                    "no BSEQ in the descriptor: big-endian assumed", std::nullopt});
    }
    TW_TRY(xpts, point_count(d, "XPTS"));
    if (!params::descriptor_text(d, "XPTS"))
        return core::fail(corrupt("the descriptor has no XPTS"));
    TW_TRY(ypts, point_count(d, "YPTS"));
    TW_TRY(zpts, point_count(d, "ZPTS"));
    std::uint64_t v = 0;
    for (const bool c : complex)
        v += c ? 2 : 1;
    if (xpts > UINT64_MAX / ypts || xpts * ypts > UINT64_MAX / zpts)
        return core::fail(corrupt("XPTS × YPTS × ZPTS overflows"));
    const std::uint64_t points = xpts * ypts * zpts;
    if (points > UINT64_MAX / v || points * v > UINT64_MAX / type.bytes)
        return core::fail(corrupt("data size overflows"));
    const std::uint64_t need = points * v * type.bytes;
    if (data.size() < need)
        return core::fail(corrupt(
            fmt::format("the .DTA file holds {} bytes; {} × {} × {} points of {} × {} need {}",
                        data.size(), xpts, ypts, zpts, v, type.dtype, need)));
    if (data.size() > need)
        content.findings.push_back(common::trailing_data_finding(fmt::format(
            "the .DTA file holds {} bytes more than the descriptor describes; they are ignored",
            data.size() - need)));
    TW_TRY(x, read_axis(request, d, descriptor_path, 'X', xpts, big, content.findings,
                        content.member_files));
    std::optional<AxisRead> y, z;
    if (ypts > 1) {
        TW_TRY(axis, read_axis(request, d, descriptor_path, 'Y', ypts, big, content.findings,
                               content.member_files));
        y = std::move(axis);
    }
    if (zpts > 1) {
        TW_TRY(axis, read_axis(request, d, descriptor_path, 'Z', zpts, big, content.findings,
                               content.member_files));
        z = std::move(axis);
    }
    const std::uint64_t sweeps = ypts * zpts;
    // Samples are decoded straight into the sweeps: every value of the data set is held once as a
    // double beside the file's bytes, never in an intermediate copy as well.
    const std::uint8_t* samples = data.data();
    const auto value_at = [&](std::uint64_t index) {
        return decode_sample(type, samples + index * type.bytes, big);
    };
    const std::string titl = common::title(params::descriptor_text(d, "TITL"), descriptor_path);
    const auto irnam_text = params::descriptor_text(d, "IRNAM");
    const auto iruni_text = params::descriptor_text(d, "IRUNI");
    const auto irnam = irnam_text ? std::optional(params::split_list(*irnam_text)) : std::nullopt;
    const auto iruni = iruni_text ? std::optional(params::split_list(*iruni_text)) : std::nullopt;
    const auto harmonics = enabled_harmonics(d, complex.size());
    const auto expt = params::descriptor_text(d, "EXPT");

    std::uint64_t offset = 0;
    for (std::size_t c = 0; c < complex.size(); ++c) {
        core::TraceRecord t;
        const auto channel = [&](std::string name) {
            std::optional<std::string> unit;
            if (iruni && c < iruni->size() && !(*iruni)[c].empty()) unit = (*iruni)[c];
            auto spec = common::channel_spec(std::move(name), std::string(type.dtype), unit);
            if (irnam && c < irnam->size() && !(*irnam)[c].empty())
                spec.extra["label"] = cj::Value((*irnam)[c]);
            return spec;
        };
        if (x.axis.values)
            t.channels.push_back(common::channel_spec(
                std::string(x.axis.quantity), std::string(x.file_type->dtype),
                x.axis.unit.empty() ? std::nullopt : std::optional<std::string>(x.axis.unit)));
        if (complex[c]) {
            t.channels.push_back(channel("real"));
            t.channels.push_back(channel("imaginary"));
        } else {
            t.channels.push_back(channel("intensity"));
        }
        t.sweeps.reserve(static_cast<std::size_t>(sweeps));
        for (std::uint64_t s = 0; s < sweeps; ++s) {
            core::SweepRecord sweep;
            if (x.axis.values) sweep.push_back(*x.axis.values);
            std::vector<double> re(static_cast<std::size_t>(xpts)), im;
            if (complex[c]) im.resize(static_cast<std::size_t>(xpts));
            for (std::uint64_t i = 0; i < xpts; ++i) {
                const std::uint64_t at = (s * xpts + i) * v + offset;
                re[static_cast<std::size_t>(i)] = value_at(at);
                if (complex[c]) im[static_cast<std::size_t>(i)] = value_at(at + 1);
            }
            sweep.push_back(std::move(re));
            if (complex[c]) sweep.push_back(std::move(im));
            t.sweeps.push_back(std::move(sweep));
        }
        t.extra["axis"] = common::axis_extra(x.axis, xpts);
        if (complex.size() >= 2) t.extra["component"] = cj::Value(static_cast<std::uint64_t>(c));
        t.extra["data_type"] = cj::Value("EPR SPECTRUM");
        if (expt) {
            std::string lower = *expt;
            for (char& ch : lower)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            t.extra["experiment"] = cj::Value(lower);
        }
        if (complex.size() >= 2 && harmonics) {
            t.extra["harmonic"] = cj::Value((*harmonics)[c].first);
            t.extra["harmonic_phase_deg"] = cj::Value((*harmonics)[c].second);
        }
        t.extra["kind"] = cj::Value("epr_spectrum");
        if (y) t.extra["sweep_axis"] = common::axis_extra(y->axis, ypts);
        if (z) t.extra["sweep_axis_2"] = common::axis_extra(z->axis, zpts);
        if (sweeps > 1) t.extra["sweep_table"] = cj::Value(0);
        if (complex.size() == 1)
            t.name = titl;
        else if (harmonics)
            t.name = (*harmonics)[c].second == 0
                         ? fmt::format("{} (harmonic {})", titl, (*harmonics)[c].first)
                         : fmt::format("{} (harmonic {}, {}\u00b0)", titl, (*harmonics)[c].first,
                                       (*harmonics)[c].second);
        else
            t.name = fmt::format("{} ({})", titl, c + 1);
        content.traces.push_back(std::move(t));
        offset += complex[c] ? 2 : 1;
    }
    if (sweeps > 1) {
        core::TableRecord table;
        table.name = "sweeps";
        table.extra["kind"] = cj::Value("sweep_axis");
        table.extra["trace"] = cj::Value(0);
        std::vector<double> index(static_cast<std::size_t>(sweeps));
        for (std::uint64_t r = 0; r < sweeps; ++r)
            index[static_cast<std::size_t>(r)] = static_cast<double>(r);
        table.columns.push_back(common::column_spec("sweep", std::nullopt, std::move(index)));
        if (y) {
            std::vector<double> col(static_cast<std::size_t>(sweeps));
            for (std::uint64_t r = 0; r < sweeps; ++r)
                col[static_cast<std::size_t>(r)] = axis_value(y->axis, r % ypts);
            auto column = common::column_spec(
                std::string(y->axis.quantity),
                y->axis.unit.empty() ? std::nullopt : std::optional<std::string>(y->axis.unit),
                std::move(col));
            column.extra["dimension"] = cj::Value("y");
            table.columns.push_back(std::move(column));
        }
        if (z) {
            std::vector<double> col(static_cast<std::size_t>(sweeps));
            for (std::uint64_t r = 0; r < sweeps; ++r)
                col[static_cast<std::size_t>(r)] = axis_value(z->axis, r / ypts);
            auto column = common::column_spec(
                std::string(z->axis.quantity),
                z->axis.unit.empty() ? std::nullopt : std::optional<std::string>(z->axis.unit),
                std::move(col));
            column.extra["dimension"] = cj::Value("z");
            table.columns.push_back(std::move(column));
        }
        content.tables.push_back(std::move(table));
    }
    core::Experiment e;
    bes3t::experiment_facts(e, d);
    const std::string kind = expt == "CW" ? "continuous-wave" : expt == "PLS" ? "pulse" : "";
    std::string summary = fmt::format("{} EPR, {} points", kind, xpts);
    if (sweeps > 1) summary += fmt::format(" \u00d7 {} sweeps", sweeps);
    if (any_complex) summary += ", complex";
    summary = std::string(params::trim(summary));
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < content.traces.size(); ++i)
        indices.push_back(i);
    common::add_trace_measurement(e, std::move(indices), summary,
                                  expt == "PLS"  ? "CHMO:0000330"
                                  : expt == "CW" ? "CHMO:0000329"
                                                 : "CHMO:0000328");
    content.experiment_facts = std::move(e);
    cj::Object layers;
    for (const auto& [k, ver] : d.layer_versions)
        layers.push_back(k, cj::Value(ver));
    cj::Object layer_details;
    layer_details.push_back("layers", cj::Value(std::move(layers)));
    content.entries.push_back({"metadata", common::file_name(descriptor_path), std::nullopt,
                               descriptor_bytes.size(), std::nullopt,
                               cj::Value(std::move(layer_details))});
    cj::Object block;
    block.push_back("points", cj::Value(points));
    block.push_back("values_per_point", cj::Value(v));
    block.push_back("dtype", cj::Value(type.dtype));
    content.entries.push_back({"block", common::file_name(data_path), std::uint64_t{0}, data.size(),
                               std::nullopt, cj::Value(std::move(block))});
    core::assurance::push_variant_feature(content.variant_features, core::VariantKind::SampleLayout,
                                          fmt::format("{} {}{}",
                                                      big ? "big-endian" : "little-endian",
                                                      type.dtype, any_complex ? " complex" : ""),
                                          {core::OutputKind::Traces});
    if (const auto it = d.layer_versions.find("DESC");
        it != d.layer_versions.end() && !it->second.empty())
        content.format_version = "BES3T " + it->second;
    content.checks_performed = {
        fmt::format("the .DTA size checked against XPTS × YPTS × ZPTS × IKKF ({} bytes)", need)};
    cj::Object vendor;
    vendor.push_back("bes3t", params::descriptor_vendor_tree(d));
    content.vendor = cj::Value(std::move(vendor));
    content.provenance = {{"tables", core::EvidenceKind::PriorArt},
                          {"traces", core::EvidenceKind::PriorArt}};
    content.size = descriptor_bytes.size() + data.size();
    return content;
}

class Bes3tFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override {
        core::FormatDescriptor f;
        f.id = "bruker-bes3t";
        f.name = "Bruker BES3T EPR (.DSC/.DTA)";
        f.vendor = "Bruker";
        f.extensions = {"dsc", "dta"};
        f.family = "epr";
        f.can_read = true;
        f.confidence = core::ReaderConfidence::Medium;
        f.known_gaps = {
            "ASCII data sets (IRFMT A), N-tuple axes (NTUP) and points whose values have different "
            "number formats are refused (exit 6)",
            "Values are returned as stored: no normalization by scans, gain, power or conversion "
            "time (Xepr's and EasySpin's optional scalings)",
            "The manipulation history layer (#MHL) is counted, not interpreted; processed data "
            "sets are read like acquired ones",
            "Only the standard parameters are normalized; device parameters (#DSL) are in the "
            "vendor tree as text",
        };
        return f;
    }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        const auto ext = extension(name);
        if (!ext || !iequal(*ext, "dsc") || !bes3t::looks_like_descriptor(head))
            return std::nullopt;
        return core::FormatMatch{"bruker-bes3t", core::DetectConfidence::Definite, std::nullopt};
    }
    std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                            const core::OpenRequest& request) const override {
        if (auto m = sniff(head, request.path)) return m;
        const auto ext = extension(request.path);
        if (!ext || !iequal(*ext, "dta")) return std::nullopt;
        const auto pair = bes3t::companion_paths(request.path);
        if (!pair) return std::nullopt;
        auto source = request.fs->open(existing_spelling(*request.fs, pair->first));
        if (!source) return std::nullopt;
        auto len = (*source)->len();
        if (!len) return std::nullopt;
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min<std::uint64_t>(*len, 512)));
        if (!(*source)->read_exact_at(0, bytes)) return std::nullopt;
        if (!bes3t::looks_like_descriptor(bytes)) return std::nullopt;
        return core::FormatMatch{"bruker-bes3t", core::DetectConfidence::Definite, std::nullopt};
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        TW_TRY(content, read_data_set(request));
        content.format = info();
        content.path = request.path;
        return core::DatasetPtr(std::make_unique<core::TraceTableDataset>(std::move(content)));
    }
    const core::FormatSpec* spec() const override;
};

using core::VariantKind;
constexpr core::CorpusRow kRows[] = {
    {"cw", 9, 8, 12, VariantKind::Acquisition},
    {"cwimg", 2, 2, 2, VariantKind::Acquisition},
    {"pls", 5, 4, 5, VariantKind::Acquisition},
    {"experiment.acquisition.started_at", 12, 10, 17, VariantKind::Field},
    {"BES3T 1.2", 17, 13, 20, VariantKind::FormatVersion},
    {"magnetic_field axis", 11, 10, 14, VariantKind::Layout},
    {"time axis", 5, 4, 5, VariantKind::Layout},
    {"x axis", 1, 1, 1, VariantKind::Layout},
    {"1D complex", 4, 2, 4, VariantKind::Record},
    {"1D real", 8, 8, 10, VariantKind::Record},
    {"2D complex", 1, 1, 1, VariantKind::Record},
    {"2D real", 4, 4, 5, VariantKind::Record},
    {"big-endian float64", 12, 10, 15, VariantKind::SampleLayout},
    {"big-endian float64 complex", 5, 3, 5, VariantKind::SampleLayout},
};
constexpr core::FormatSpec kSpec{"bruker-bes3t", kRows, &summarize, 2,
                                 core::ReaderConfidence::Medium};
const core::FormatSpec* Bes3tFormat::spec() const {
    return &kSpec;
}

} // namespace

namespace bes3t {

std::optional<std::pair<std::string, std::string>> companion_paths(std::string_view name) {
    const auto ext = extension(name);
    if (!ext || ext->size() != 3 || !core::text::is_valid_utf8(*ext)) return std::nullopt;
    std::pair<std::string_view, std::string_view> exts;
    if (*ext == "DSC" || *ext == "DTA")
        exts = {"DSC", "DTA"};
    else if (*ext == "dsc" || *ext == "dta")
        exts = {"dsc", "dta"};
    else if (iequal(*ext, "dsc") || iequal(*ext, "dta"))
        exts = {"DSC", "DTA"};
    else
        return std::nullopt;
    return std::pair{with_extension(name, exts.first), with_extension(name, exts.second)};
}

bool looks_like_descriptor(std::span<const std::uint8_t> bytes) {
    const std::string text = core::text::well_formed_utf8(std::string_view(
        reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096)));
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line =
            params::trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '*') {
            if (end == text.size()) break;
            continue;
        }
        return line.size() >= 5 && line.starts_with("#DESC");
    }
    return false;
}

void experiment_facts(core::Experiment& e, const params::DescriptorFile& d) {
    namespace ex = core::experiment;
    ex::set_text(e, "instrument.vendor", "Bruker", "the file format");
    ex::set_instrument_kind(e, "CHMO:0002253");
    ex::set_text(e, "instrument.software", "Xepr", "BES3T files are written by Xepr");
    const auto text = [&](std::string_view key) {
        return params::descriptor_text(d, key).value_or("");
    };
    ex::set_text(e, "acquisition.operator", text("OPER"), "#SPL OPER");
    ex::set_text(e, "sample.name", text("SAMP"), "#SPL SAMP");
    ex::set_text(e, "acquisition.comment", text("CMNT"), "#SPL CMNT");
    ex::set_text(e, "method.name", text("TITL"), "#DESC TITL");
    if (params::descriptor_text(d, "DSRC") == "EXP") {
        if (const auto date = params::descriptor_text(d, "DATE")) {
            const auto time = params::descriptor_text(d, "TIME");
            if (const auto when = common::parse_date_time(
                    *date, time ? std::optional<std::string_view>(*time) : std::nullopt))
                ex::set_text(e, "acquisition.started_at", *when,
                             "#SPL DATE and TIME (month/day/year, local time)");
        }
    }
    const auto expt = params::descriptor_text(d, "EXPT");
    ex::set_technique_term(e,
                           expt == "CW"    ? "CHMO:0000329"
                           : expt == "PLS" ? "CHMO:0000330"
                                           : "CHMO:0000328",
                           "#SPL EXPT");
    struct Parameter {
        const char* key;
        const char* name;
        const char* unit;
        double factor;
        bool divide;
        const char* from;
    };
    static constexpr Parameter kParameters[] = {
        {"MWFQ", "microwave_frequency", "GHz", 1e9, true, "#SPL MWFQ (Hz)"},
        {"MWPW", "microwave_power", "mW", 1000, false, "#SPL MWPW (W)"},
        {"B0MA", "modulation_amplitude", "G", 10000, false, "#SPL B0MA (T)"},
        {"B0MF", "modulation_frequency", "kHz", 1000, true, "#SPL B0MF (Hz)"},
        {"RCAG", "receiver_gain", "dB", 1, false, "#SPL RCAG (dB)"},
        {"RCTC", "time_constant", "ms", 1000, false, "#SPL RCTC (s)"},
        {"SPTP", "conversion_time", "ms", 1000, false, "#SPL SPTP (s)"},
        {"A1CT", "center_field", "G", 10000, false, "#SPL A1CT (T)"},
        {"A1SW", "sweep_width", "G", 10000, false, "#SPL A1SW (T)"},
    };
    for (const auto& p : kParameters) {
        if (const auto v = params::descriptor_number(d, p.key))
            ex::set_method_parameter(e, p.name, p.unit, p.from,
                                     p.divide ? *v / p.factor
                                              : (p.factor == 1 ? *v : *v * p.factor));
    }
    if (const auto scans = params::descriptor_number(d, "AVGS"))
        common::set_plain_parameter(e, "scans", "#SPL AVGS", *scans);
    if (const auto t = params::descriptor_number(d, "STMP"))
        ex::set_method_parameter(e, "temperature", "K", "#SPL STMP (K)", *t);
}

} // namespace bes3t

core::FormatPtr bes3t_format() {
    return std::make_shared<Bes3tFormat>();
}

core::VariantFeatures summarize(const core::FileInfo& info) {
    using core::OutputKind;
    using core::VariantKind;
    core::VariantFeatures f;
    if (info.format_version)
        core::assurance::push_variant_feature(f, VariantKind::FormatVersion, *info.format_version,
                                              {OutputKind::Metadata, OutputKind::Traces});
    for (const auto& t : info.traces) {
        if (const auto it = t.extra.find("axis"); it != t.extra.end() && it->second.as_object()) {
            const cj::Value* q = it->second.as_object()->find("quantity");
            const cj::Value* irregular = it->second.as_object()->find("irregular");
            if (q && q->as_string())
                core::assurance::push_variant_feature(
                    f, VariantKind::Layout,
                    *q->as_string() + " axis" +
                        (irregular && irregular->as_bool() && *irregular->as_bool() ? " (axis file)"
                                                                                    : ""),
                    {OutputKind::Traces});
        }
        if (const auto it = t.extra.find("experiment");
            it != t.extra.end() && it->second.as_string())
            core::assurance::push_variant_feature(f, VariantKind::Acquisition,
                                                  *it->second.as_string());
        const bool complex = std::any_of(t.channels.begin(), t.channels.end(),
                                         [](const auto& c) { return c.name == "imaginary"; });
        core::assurance::push_variant_feature(
            f, VariantKind::Record,
            fmt::format("{} {}", t.sweep_count >= 2 ? "2D" : "1D", complex ? "complex" : "real"),
            {OutputKind::Traces});
    }
    return f;
}

} // namespace tarnwhistle::epr
