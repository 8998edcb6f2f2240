// The read and wavelength an assay analyses, chosen from the plate's reads and the request.

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "assay/data.hpp"
#include "core/number_parse.hpp"
#include "core/number_text.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::data {

namespace {

using request::Analysis;

core::Error usage(std::string message) {
    return core::error::usage_error(message);
}

// Whether each read has a time course: two or more timed values whose times are not all equal.
std::unordered_map<std::uint32_t, bool> time_courses(const AssayPlate& plate) {
    struct Times {
        std::uint64_t timed = 0;
        double first = 0;
        bool varied = false;
    };
    std::unordered_map<std::uint32_t, Times> times;
    for (const AssayValue& v : plate.values) {
        if (!v.time_s) continue;
        Times& t = times[v.read];
        if (t.timed == 0)
            t.first = *v.time_s;
        else if (*v.time_s != t.first)
            t.varied = true;
        ++t.timed;
    }
    std::unordered_map<std::uint32_t, bool> out;
    for (const auto& [read, t] : times)
        out[read] = t.timed >= 2 && t.varied;
    return out;
}

const AssayRead* default_read(const AssayPlate& plate, Analysis analysis) {
    const auto& reads = plate.reads;
    const auto first_where = [&](auto&& test) -> const AssayRead* {
        auto it = std::find_if(reads.begin(), reads.end(), test);
        return it == reads.end() ? nullptr : &*it;
    };
    const AssayRead* chosen = nullptr;
    if (analysis == Analysis::Kinetics || analysis == Analysis::Growth) {
        const auto courses = time_courses(plate);
        const auto has_course = [&](const AssayRead& r) {
            auto it = courses.find(r.number);
            return it != courses.end() && it->second;
        };
        chosen = first_where([&](const AssayRead& r) { return !r.calculated && has_course(r); });
        if (!chosen) chosen = first_where(has_course);
    } else {
        chosen = first_where([](const AssayRead& r) { return !r.calculated; });
    }
    return chosen ? chosen : &reads.front();
}

// Decimal digits with at most one leading "+", within 32 bits.
std::optional<std::uint32_t> read_number(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return core::parse_integer<std::uint32_t>(digits);
}

Parsed<const AssayRead*> named_read(const AssayPlate& plate, std::string_view text) {
    const auto& reads = plate.reads;
    if (auto n = read_number(text)) {
        for (const AssayRead& r : reads)
            if (r.number == *n) return &r;
    }
    for (const AssayRead& r : reads)
        if (core::text::equals_ignore_ascii_case(r.label, text)) return &r;
    const std::string needle = core::text::to_ascii_lower(text);
    std::vector<const AssayRead*> found;
    for (const AssayRead& r : reads)
        if (core::text::to_ascii_lower(r.label).find(needle) != std::string::npos)
            found.push_back(&r);
    if (found.size() == 1) return found.front();
    if (found.empty())
        return tl::unexpected(
            fmt::format("no read matches `{}`; reads: {}", text, read_list(reads)));
    return tl::unexpected(
        fmt::format("`{}` matches several reads; pick one by number: {}", text, read_list(reads)));
}

} // namespace

std::vector<AssayRead> reads_from_json(const core::json::Array& reads) {
    std::vector<AssayRead> out;
    out.reserve(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        AssayRead r;
        r.number = static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, UINT32_MAX));
        if (const core::json::Object* o = reads[i].as_object()) {
            std::uint64_t n = 0;
            if (const auto* v = o->find("read"); v && v->get_u64(n) && n <= UINT32_MAX)
                r.number = static_cast<std::uint32_t>(n);
            if (const auto* v = o->find("label"); v && v->as_string()) r.label = *v->as_string();
            if (const auto* v = o->find("mode"); v && v->as_string()) r.mode = *v->as_string();
            if (const auto* v = o->find("unit"); v && v->as_string()) r.unit = *v->as_string();
            if (const auto* v = o->find("calculated"); v && v->as_bool())
                r.calculated = *v->as_bool();
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::string read_list(const std::vector<AssayRead>& reads) {
    std::string out;
    for (const AssayRead& r : reads) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{} `{}`", r.number, r.label);
        if (r.calculated) out += " (calculated)";
    }
    return out;
}

std::string wavelength_list(const std::vector<double>& wavelengths) {
    std::string out;
    for (std::size_t i = 0; i < wavelengths.size() && i < 8; ++i) {
        if (i > 0) out += ", ";
        core::append_plain_decimal(out, wavelengths[i]);
    }
    if (wavelengths.size() > 8) out += ", …";
    return out;
}

core::Result<ReadChoice> choose_read(const AssayPlate& plate,
                                     const request::AssayRequest& request) {
    ReadChoice choice;
    std::string_view text;
    if (request.read) text = core::text::trim_white_space(*request.read);
    if (text.empty()) {
        if (plate.reads.empty()) return core::fail(usage("the plate has no reads"));
        choice.read = default_read(plate, request.analysis);
    } else {
        auto named = named_read(plate, text);
        if (!named) return core::fail(usage(std::move(named).error()));
        choice.read = *named;
    }
    if (choice.read->calculated)
        choice.notes.push_back(fmt::format("read {} (`{}`) holds values the vendor software "
                                           "calculated",
                                           choice.read->number, choice.read->label));
    return choice;
}

bool wavelength_filter(std::optional<double> chosen, std::optional<double> wavelength_nm) {
    if (!chosen) return true;
    return wavelength_nm && std::fabs(*wavelength_nm - *chosen) < 1e-9;
}

core::Result<WavelengthChoice> choose_wavelength(const AssayPlate& plate, const AssayRead& read,
                                                 const request::AssayRequest& request) {
    // A point is a well at one time (or untimed); a spectrum measures a point at two or more
    // wavelengths.
    using Point = std::tuple<std::uint32_t, std::uint32_t, bool, std::uint64_t>;
    std::set<double> distinct;
    std::map<Point, double> first_at_point;
    bool spectrum = false;
    for (const AssayValue& v : plate.values) {
        if (v.read != read.number || !v.wavelength_nm) continue;
        distinct.insert(*v.wavelength_nm);
        if (spectrum) continue;
        const Point p{v.row, v.col, v.time_s.has_value(),
                      v.time_s ? std::bit_cast<std::uint64_t>(*v.time_s) : 0};
        auto [it, inserted] = first_at_point.emplace(p, *v.wavelength_nm);
        if (!inserted && it->second != *v.wavelength_nm) spectrum = true;
    }
    const std::vector<double> wavelengths(distinct.begin(), distinct.end());
    WavelengthChoice choice;
    if (!request.wavelength_nm) {
        if (spectrum)
            return core::fail(usage(fmt::format(
                "read {} (`{}`) is a spectrum ({} wavelengths: {}); choose one with "
                "--wavelength-nm NM",
                read.number, read.label, wavelengths.size(), wavelength_list(wavelengths))));
        return choice;
    }
    const double asked = *request.wavelength_nm;
    std::optional<double> nearest;
    for (double w : wavelengths)
        if (!nearest || std::fabs(w - asked) < std::fabs(*nearest - asked)) nearest = w;
    if (!nearest || !(std::fabs(*nearest - asked) <= 0.51))
        return core::fail(
            usage(fmt::format("read {} has no values at {} nm (wavelengths: {})", read.number,
                              core::plain_decimal(asked), wavelength_list(wavelengths))));
    choice.wavelength_nm = *nearest;
    choice.note = fmt::format("values at {} nm", core::plain_decimal(*nearest));
    return choice;
}

} // namespace tarnwhistle::assay::data
