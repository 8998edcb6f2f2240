#include "mzml_writer/chromatograms.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/saturating.hpp"
#include "core/text/white_space.hpp"
#include "mzml_writer/spectrum_element.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

constexpr std::string_view kTicAccession = "MS:1000235";
constexpr std::string_view kTicName = "total ion current chromatogram";
constexpr std::string_view kSrmAccession = "MS:1001473";
constexpr std::string_view kSrmName = "selected reaction monitoring chromatogram";
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

const std::string* extra_string(const core::ExtraMap& extra, std::string_view key) {
    auto it = extra.find(key);
    return it == extra.end() ? nullptr : it->second.as_string();
}

std::optional<double> extra_number(const core::ExtraMap& extra, std::string_view key) {
    auto it = extra.find(key);
    double v = 0;
    if (it == extra.end() || !it->second.get_f64(v)) return std::nullopt;
    return v;
}

std::int64_t rounded(double v) {
    return core::saturating_cast<std::int64_t>(std::round(v));
}

std::optional<Term> polarity_term(std::string_view polarity) {
    if (polarity == "positive") return Term{"MS:1000130", "positive scan"};
    if (polarity == "negative") return Term{"MS:1000129", "negative scan"};
    return std::nullopt;
}

std::optional<std::size_t> channel_named(const core::TraceInfo& t, std::string_view name) {
    for (std::size_t i = 0; i < t.channels.size(); ++i)
        if (t.channels[i].name == name) return i;
    return std::nullopt;
}

core::Result<void> from_traces(const core::Dataset& dataset, const core::FileInfo& info,
                               std::vector<MzmlChromatogram>& out) {
    for (const auto& trace : info.traces) {
        const auto* accession = extra_string(trace.extra, "chromatogram_type_accession");
        const auto* type = extra_string(trace.extra, "chromatogram_type");
        const auto time = channel_named(trace, "time");
        const auto value = channel_named(trace, "intensity");
        if (!accession || !type || !time || !value) continue;
        TW_TRY(slice, dataset.read_trace(trace.index, 0, 0, trace.sample_count));
        if (*time >= slice.channels.size() || *value >= slice.channels.size()) continue;
        MzmlChromatogram c;
        c.id = trace.name ? *trace.name : fmt::format("chromatogram={}", trace.index);
        c.type_accession = *accession;
        c.type_name = *type;
        c.time = std::move(slice.channels[*time]);
        c.intensity = std::move(slice.channels[*value]);
        // A trace may call its unit "number of counts", the former name of MS:1000131; the
        // element always writes the accession with its current name, so the pair stays valid.
        c.precursor = extra_number(trace.extra, "precursor_mz");
        c.product = extra_number(trace.extra, "product_mz");
        out.push_back(std::move(c));
    }
    return {};
}

core::Result<void> from_tables(const core::Dataset& dataset, const core::FileInfo& info,
                               std::vector<MzmlChromatogram>& out) {
    std::set<std::string> used;
    for (const auto& c : out)
        used.insert(c.id);
    for (const auto& table : info.tables) {
        std::optional<std::size_t> rt;
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (table.columns[i].name == "rt_min") {
                rt = i;
                break;
            }
        if (!rt) continue;
        struct Column {
            std::size_t index;
            bool tic;
            double q1 = 0, q3 = 0;
        };
        std::vector<Column> columns;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const auto& name = table.columns[i].name;
            if (name == "tic_stored") {
                columns.push_back({i, true});
                continue;
            }
            const auto gt = name.find('>');
            if (gt == std::string::npos) continue;
            auto q1 = core::parse_double(core::text::trim_white_space(name.substr(0, gt)));
            auto q3 = core::parse_double(core::text::trim_white_space(name.substr(gt + 1)));
            if (q1 && q3) columns.push_back({i, false, *q1, *q3});
        }
        TW_TRY(slice, dataset.read_table(table.index, 0, table.row_count));
        if (*rt >= slice.columns.size()) continue;
        std::vector<double> time = slice.columns[*rt];
        for (auto& t : time)
            t *= 60;
        const std::string base = table.name ? *table.name : fmt::format("table {}", table.index);
        std::optional<Term> polarity;
        if (const auto* p = extra_string(table.extra, "polarity")) polarity = polarity_term(*p);
        for (const auto& col : columns) {
            if (col.index >= slice.columns.size()) continue;
            MzmlChromatogram c;
            c.time = time;
            c.intensity = slice.columns[col.index];
            c.polarity = polarity;
            if (col.tic) {
                c.id = unique_id(fmt::format("TIC {}", base), used);
                c.type_accession = kTicAccession;
                c.type_name = kTicName;
            } else {
                c.id =
                    unique_id(fmt::format("SRM {} {}", base, table.columns[col.index].name), used);
                c.type_accession = kSrmAccession;
                c.type_name = kSrmName;
                c.precursor = col.q1;
                c.product = col.q3;
            }
            out.push_back(std::move(c));
        }
    }
    return {};
}

std::int64_t scan_part(const core::ExtraMap& extra) {
    for (std::string_view key : {"scan_method", "event", "experiment"}) {
        auto it = extra.find(key);
        if (it == extra.end()) continue;
        std::int64_t v = 0;
        if (it->second.get_i64(v)) return v;
    }
    return kNone;
}

bool is_srm(const core::Spectrum& s, bool agilent) {
    if (s.scan_filter)
        for (auto w : filter_words(*s.scan_filter))
            if (w == "SRM") return true;
    if (auto it = s.extra.find("scan_type"); it != s.extra.end()) {
        if (const auto* text = it->second.as_string(); text && *text == "MRM") return true;
        std::uint64_t n = 0;
        if (agilent && it->second.get_u64(n) && n == 256) return true;
    }
    if (const auto* a = extra_string(s.extra, "acquisition"); a && *a == "mrm") return true;
    return false;
}

void append_line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out.push_back('\n');
}

std::vector<std::uint8_t> le_doubles(const std::vector<double>& values) {
    std::vector<std::uint8_t> out(values.size() * 8);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto bits = std::bit_cast<std::uint64_t>(values[k]);
        for (int b = 0; b < 8; ++b)
            out[k * 8 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return out;
}

} // namespace

core::Result<std::vector<MzmlChromatogram>>
collect_chromatograms(const core::Dataset& dataset, const core::FileInfo& info, bool tables) {
    std::vector<MzmlChromatogram> out;
    TW_CHECK(from_traces(dataset, info, out));
    if (tables) TW_CHECK(from_tables(dataset, info, out));
    return out;
}

void DerivedChromatograms::add(const core::Spectrum& s) {
    if (!s.rt_s || !std::isfinite(*s.rt_s)) {
        missing_time_ = true;
        return;
    }
    const double rt = *s.rt_s;
    double value = -0.0;
    if (s.total_ion_current) {
        value = *s.total_ion_current;
    } else {
        for (float v : s.intensity)
            value += static_cast<double>(v);
    }
    if (!tic_.empty() &&
        std::bit_cast<std::uint64_t>(tic_.back().first) == std::bit_cast<std::uint64_t>(rt))
        tic_.back().second += value;
    else
        tic_.emplace_back(rt, value);

    if (s.ms_level < 2 || !is_srm(s, agilent_)) return;
    std::vector<double> point_precursors;
    if (auto it = s.extra.find("point_precursors_mz"); it != s.extra.end())
        if (const auto* list = it->second.as_array())
            for (const auto& v : *list) {
                double d = 0;
                if (v.is_number() && v.get_f64(d)) point_precursors.push_back(d);
            }
    const bool per_point = !point_precursors.empty() && point_precursors.size() == s.mz.size();
    const auto polarity = core::polarity_name(s.polarity);
    const int code = polarity == "positive" ? 1 : polarity == "negative" ? 2 : 0;
    const std::int64_t energy = s.collision_energy ? rounded(*s.collision_energy * 10000) : kNone;
    const std::int64_t scan = scan_part(s.extra);
    const std::size_t n = std::min(s.mz.size(), s.intensity.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double q3 = s.mz[i];
        std::optional<double> q1 = per_point ? std::optional(point_precursors[i]) : s.precursor_mz;
        if (!q1) continue;
        const Key key{code, rounded(*q1 * 10000), rounded(q3 * 10000), energy, scan};
        auto [it, fresh] = transitions_.try_emplace(key, srm_.size());
        if (fresh) {
            MzmlChromatogram c;
            c.type_accession = kSrmAccession;
            c.type_name = kSrmName;
            c.precursor = *q1;
            c.product = q3;
            c.polarity = polarity_term(polarity);
            srm_.push_back(std::move(c));
        }
        auto& c = srm_[it->second];
        c.time.push_back(*s.rt_s);
        c.intensity.push_back(static_cast<double>(s.intensity[i]));
    }
}

void DerivedChromatograms::finish(std::vector<MzmlChromatogram>& list) const {
    std::set<std::string> used;
    bool stored_tic = false, stored_srm = false;
    for (const auto& c : list) {
        used.insert(c.id);
        stored_tic = stored_tic || c.type_accession == kTicAccession;
        stored_srm = stored_srm || c.type_accession == kSrmAccession;
    }
    if (!stored_tic && !missing_time_ && !tic_.empty()) {
        MzmlChromatogram c;
        c.id = unique_id("TIC", used);
        c.type_accession = kTicAccession;
        c.type_name = kTicName;
        for (const auto& [t, v] : tic_) {
            c.time.push_back(t);
            c.intensity.push_back(v);
        }
        list.push_back(std::move(c));
    }
    if (stored_srm) return;
    for (const auto& record : srm_) {
        auto c = record;
        c.id = unique_id(fmt::format("SRM SIC Q1={} Q3={}", compact_number_text(*c.precursor),
                                     compact_number_text(*c.product)),
                         used);
        list.push_back(std::move(c));
    }
}

core::Result<EncodedChromatogram> write_chromatogram_element(const MzmlChromatogram& c,
                                                             std::uint64_t index) {
    const auto time = le_doubles(c.time);
    const auto values = le_doubles(c.intensity);
    std::vector<std::uint8_t> both(time);
    both.insert(both.end(), values.begin(), values.end());
    EncodedChromatogram out;
    out.digest = digest_of(both);
    TW_TRY(time_z, zlib_compress(time));
    TW_TRY(values_z, zlib_compress(values));
    const auto time_text = base64_encode(time_z);
    const auto values_text = base64_encode(values_z);
    auto& t = out.text;
    append_line(t, 6,
                fmt::format(R"(<chromatogram index="{}" id="{}" defaultArrayLength="{}">)", index,
                            escape_attribute(c.id), c.time.size()));
    append_line(t, 8,
                cv_param(escape_attribute(c.type_accession), escape_attribute(c.type_name), ""));
    if (c.polarity) append_line(t, 8, cv_param(c.polarity->first, c.polarity->second, ""));
    const auto window = [&](int indent, double mz) {
        append_line(t, indent, "<isolationWindow>");
        append_line(t, indent + 2,
                    cv_param_with_unit("MS:1000827", "isolation window target m/z", number_text(mz),
                                       "MS:1000040", "m/z"));
        append_line(t, indent, "</isolationWindow>");
    };
    if (c.precursor) {
        append_line(t, 8, "<precursor>");
        window(10, *c.precursor);
        if (c.type_accession == kSrmAccession) {
            append_line(t, 10, "<activation>");
            append_line(t, 12, cv_param("MS:1000133", "collision-induced dissociation", ""));
            append_line(t, 10, "</activation>");
        } else {
            append_line(t, 10, "<activation/>");
        }
        append_line(t, 8, "</precursor>");
    }
    if (c.product) {
        append_line(t, 8, "<product>");
        window(10, *c.product);
        append_line(t, 8, "</product>");
    }
    append_line(t, 8, R"(<binaryDataArrayList count="2">)");
    const struct {
        const std::string& text;
        std::string kind;
    } arrays[] = {
        {time_text, cv_param_with_unit("MS:1000595", "time array", "", "UO:0000010", "second")},
        {values_text,
         cv_param_with_unit("MS:1000515", "intensity array", "", "MS:1000131", c.intensity_unit)},
    };
    for (const auto& a : arrays) {
        append_line(t, 10, fmt::format(R"(<binaryDataArray encodedLength="{}">)", a.text.size()));
        append_line(t, 12, cv_param("MS:1000523", "64-bit float", ""));
        append_line(t, 12, cv_param("MS:1000574", "zlib compression", ""));
        append_line(t, 12, a.kind);
        t.append(12, ' ');
        t += "<binary>";
        t += a.text;
        t += "</binary>\n";
        append_line(t, 10, "</binaryDataArray>");
    }
    append_line(t, 8, "</binaryDataArrayList>");
    append_line(t, 6, "</chromatogram>");
    return out;
}

} // namespace tarnwhistle::mzml_writer
