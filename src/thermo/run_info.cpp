#include "thermo/run_info.hpp"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text/white_space.hpp"
#include "thermo/packet.hpp"
#include "thermo/spectra.hpp"

namespace tarnwhistle::thermo::run_info {
namespace {

namespace cj = core::json;

constexpr std::size_t kMaxMs1Filters = 64;

cj::Value finite_or_null(double v) {
    return std::isfinite(v) ? cj::Value(v) : cj::Value(nullptr);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const auto start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

bool contains(const std::vector<std::string_view>& list, std::string_view w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

std::string file_stem(std::string_view path) {
    const auto slash = path.find_last_of('/');
    auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return {};
    const auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
    return std::string(last);
}

void set_text(core::ExtraMap& extra, const char* key, const std::vector<std::string>& texts,
              std::size_t at) {
    if (at < texts.size() && !texts[at].empty()) extra[key] = texts[at];
}

const char* analyzer_word(std::uint8_t b) {
    static const char* const kWords[] = {"ITMS", "TQMS",   "SQMS",  "TOFMS",
                                         "FTMS", "Sector", nullptr, "ASTMS"};
    return b < 8 ? kWords[b] : nullptr;
}

void sample_facts(const layout::RawFile& f, core::ExtraMap& extra) {
    const auto& texts = f.sequence_row.texts;
    set_text(extra, "sample_name", texts, 1);
    set_text(extra, "sample_id", texts, 2);
    set_text(extra, "comment", texts, 3);
    set_text(extra, "vial", texts, 13);
    if (std::isfinite(f.sequence_row.injection_volume) && f.sequence_row.injection_volume != 0.0)
        extra["injection_volume"] = f.sequence_row.injection_volume;
    if (auto t = filetime_text(f.header.modified.time)) extra["file_modified_at"] = *t;
    if (!f.info_block.computer_name.empty())
        extra["acquisition_computer"] = f.info_block.computer_name;
    if (!f.header.created.account.empty()) extra["operator"] = f.header.created.account;
    if (f.instrument_id && !f.instrument_id->texts[2].empty())
        extra["instrument_serial"] = f.instrument_id->texts[2];
    extra["file_version"] = static_cast<std::uint64_t>(f.header.file_version);
}

void scan_statistics(const layout::RawFile& f, core::ExtraMap& extra,
                     std::set<std::uint32_t>& levels) {
    const bool tribrid = spectra::tribrid(f);
    const int decimals = spectra::mass_decimals(f);
    std::map<std::uint32_t, std::uint64_t> level_counts;
    std::set<std::string> polarities, analyzers, ion_sources, options;
    std::set<std::int64_t> faims;
    std::map<std::string, std::uint64_t> ms1_filters;
    std::unordered_map<const event::ScanEvent*, std::string> filter_of;
    std::uint64_t profile = 0;
    for (const auto& ptr : f.scan_events) {
        const auto& e = *ptr;
        const auto b8 = e.byte(event::kSourceFrag);
        bool faims_on = false;
        if (e.preamble.size() >= 123 && e.preamble[event::kCompensationVoltage] == 0) {
            const std::size_t k = b8 && *b8 == 0 ? 1 : 0;
            if (k < e.trailing_values.size() && std::isfinite(e.trailing_values[k])) {
                faims_on = true;
                const double hundredths = std::round(e.trailing_values[k] * 100.0);
                faims.insert(hundredths >= 9.2233720368547758e18 ? INT64_MAX
                             : hundredths <= -9.2233720368547758e18
                                 ? INT64_MIN
                                 : static_cast<std::int64_t>(hundredths));
                options.insert("FAIMS");
            }
        }
        if (b8 && *b8 == 0 && !e.trailing_values.empty() && std::isfinite(e.trailing_values[0]))
            options.insert(faims_on ? "FAIMS with in-source CID" : "in-source CID");
        if (faims_on && e.preamble.size() >= 41 && e.preamble[event::kMassAnalyzer] == 0) {
            const auto rate = e.byte(event::kIonTrapRate);
            if (rate && (*rate == 0 || (*rate == 1 && tribrid)))
                options.insert("FAIMS with an ion-trap scan rate");
        }
        const auto level = e.ms_level();
        levels.insert(level);
        ++level_counts[level];
        const auto pol = e.byte(event::kPolarity);
        polarities.insert(pol && *pol == 0   ? "negative"
                          : pol && *pol == 1 ? "positive"
                                             : "unknown");
        const auto analyzer = e.byte(event::kMassAnalyzer).value_or(255);
        if (const char* w = analyzer_word(analyzer))
            analyzers.insert(w);
        else
            analyzers.insert(fmt::format("code {}", analyzer));
        if (const auto ion = e.byte(event::kIonization); ion && *ion < 10) {
            static const char* const kIon[] = {"EI",  "CI",  "FAB", "ESI",   "APCI",
                                               "NSI", "TSP", "FD",  "MALDI", "GD"};
            ion_sources.insert(kIon[*ion]);
        }
        if (const auto d = e.byte(event::kScanData); d && *d == 1) ++profile;
        if (!e.is_msn() && ms1_filters.size() < kMaxMs1Filters) {
            auto [it, fresh] = filter_of.try_emplace(&e);
            if (fresh) it->second = event::compose_filter_text(e, decimals, false);
            ++ms1_filters[it->second];
        }
    }
    cj::Object counts;
    for (const auto& [level, n] : level_counts)
        counts.push_back(std::to_string(level), n);
    extra["ms_level_counts"] = cj::Value(std::move(counts));
    auto array_of = [](const std::set<std::string>& s) {
        cj::Array a;
        for (const auto& x : s)
            a.emplace_back(x);
        return cj::Value(std::move(a));
    };
    extra["polarities"] = array_of(polarities);
    extra["analyzers"] = array_of(analyzers);
    extra["ion_sources"] = array_of(ion_sources);
    extra["profile_scans"] = profile;
    extra["centroid_scans"] = static_cast<std::uint64_t>(f.scan_events.size()) - profile;
    std::uint64_t peak_lists = 0;
    for (const auto& row : f.scan_index)
        if (row.packet_type == 15) ++peak_lists;
    if (peak_lists > 0) extra["peak_list_scans"] = peak_lists;
    if (f.ion_trap_fixups > 0) extra["events_completed"] = f.ion_trap_fixups;
    cj::Object filters;
    for (const auto& [text, n] : ms1_filters)
        filters.push_back(text, n);
    extra["ms1_scan_filters"] = cj::Value(std::move(filters));
    if (!faims.empty()) {
        cj::Array v;
        for (auto x : faims)
            v.emplace_back(static_cast<double>(x) / 100.0);
        extra["faims_compensation_voltages"] = cj::Value(std::move(v));
    }
    if (!options.empty()) extra["scan_options"] = array_of(options);
    extra["mz_range"] = cj::Value(
        cj::Array{finite_or_null(f.run_header.low_mz), finite_or_null(f.run_header.high_mz)});
    if (std::isfinite(f.run_header.max_total_ion_current))
        extra["max_total_ion_current"] = f.run_header.max_total_ion_current;
}

} // namespace

std::optional<std::string> filetime_text(std::uint64_t t) {
    if (t == 0) return std::nullopt;
    const std::int64_t s = static_cast<std::int64_t>(t / 10'000'000) - 11'644'473'600LL;
    const auto ms = (t % 10'000'000) / 10'000;
    std::int64_t days = s / 86400, sod = s % 86400;
    if (sod < 0) sod += 86400, --days;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", y, m, d, sod / 3600,
                       (sod / 60) % 60, sod % 60, ms);
}

std::string model_text(const layout::InstrumentId& id) {
    std::string m(core::text::trim_white_space(id.texts[0]));
    const std::string serial(core::text::trim_white_space(id.texts[2]));
    const std::string m2(core::text::trim_white_space(id.texts[1]));
    if (!serial.empty()) {
        const auto space = m.rfind(' ');
        if (space != std::string::npos && m.substr(space + 1) == serial) {
            m.resize(space);
            while (!m.empty() && std::isspace(static_cast<unsigned char>(m.back())))
                m.pop_back();
        }
    }
    const auto w = words(m), w2 = words(m2);
    auto w_prime = w;
    if (w.size() >= 2 && w.front() == "Thermo") w_prime.erase(w_prime.begin());
    const bool covers = m2.size() > m.size() &&
                        std::all_of(w.begin(), w.end(), [&](auto x) { return contains(w2, x); });
    if (!w2.empty() && !w_prime.empty() && w2.front() == w_prime.front()) {
        const bool extra_word =
            std::any_of(w2.begin(), w2.end(), [&](auto x) { return !contains(w_prime, x); });
        if (extra_word) return m2;
        return covers ? m2 : m;
    }
    return covers ? m2 : m;
}

core::SpectraInfo describe_spectra_run(const layout::RawFile& f) {
    core::SpectraInfo run;
    run.index = 0;
    run.scan_count = f.scan_index.size();
    std::set<std::uint32_t> levels;
    if (!f.scan_index.empty())
        run.rt_range_s = std::pair{f.scan_index.front().start_time_min * 60.0,
                                   f.scan_index.back().start_time_min * 60.0};
    if (f.instrument_id) {
        core::InstrumentInfo instrument;
        instrument.manufacturer = "Thermo Fisher Scientific";
        if (auto model = model_text(*f.instrument_id); !model.empty()) instrument.model = model;
        if (!f.instrument_id->texts[3].empty()) {
            instrument.software = "Xcalibur";
            instrument.software_version = f.instrument_id->texts[3];
        }
        run.instrument = std::move(instrument);
    }
    sample_facts(f, run.extra);
    scan_statistics(f, run.extra, levels);
    const auto& texts = f.sequence_row.texts;
    if (texts.size() >= 2 && !texts[1].empty())
        run.name = texts[1];
    else if (auto stem = file_stem(f.path); !stem.empty())
        run.name = stem;
    for (auto level : levels)
        if (level != 0) run.ms_levels.push_back(level);
    return run;
}

core::JsonValue vendor_tree(const layout::RawFile& f) {
    cj::Object header;
    header.push_back("file_version", static_cast<std::uint64_t>(f.header.file_version));
    header.push_back("created", filetime_text(f.header.created.time).value_or(""));
    header.push_back("operator", f.header.created.account);
    header.push_back("modified", filetime_text(f.header.modified.time).value_or(""));
    header.push_back("checksum", fmt::format("{:08x}", f.header.created.stamp_value));
    cj::Array texts;
    for (const auto& t : f.sequence_row.texts)
        texts.emplace_back(t);
    cj::Object sequence;
    sequence.push_back("row_number", static_cast<std::uint64_t>(f.sequence_row.row_number));
    sequence.push_back("texts", cj::Value(std::move(texts)));
    cj::Object run;
    const auto& rh = f.run_header;
    run.push_back("first_scan", static_cast<std::uint64_t>(rh.first_scan));
    run.push_back("last_scan", static_cast<std::uint64_t>(rh.last_scan));
    run.push_back("low_mz", finite_or_null(rh.low_mz));
    run.push_back("high_mz", finite_or_null(rh.high_mz));
    run.push_back("start_time_min", finite_or_null(rh.start_time_min));
    run.push_back("end_time_min", finite_or_null(rh.end_time_min));
    run.push_back("scan_event_count", static_cast<std::uint64_t>(rh.scan_event_count));
    run.push_back("segment_count", static_cast<std::uint64_t>(rh.segment_count));
    cj::Object root;
    root.push_back("file_header", std::move(header));
    root.push_back("sequence_row", std::move(sequence));
    root.push_back("run_header", std::move(run));
    if (f.instrument_id) {
        cj::Array id;
        for (const auto& t : f.instrument_id->texts)
            id.emplace_back(t);
        root.push_back("instrument_id", cj::Value(std::move(id)));
    }
    if (!f.error_log.empty()) {
        cj::Array log;
        for (const auto& e : f.error_log) {
            cj::Object o;
            o.push_back("time_min", finite_or_null(e.time_min));
            o.push_back("message", e.message);
            log.emplace_back(std::move(o));
        }
        root.push_back("error_log", cj::Value(std::move(log)));
    }
    return cj::Value(std::move(root));
}

std::vector<core::LsEntry> entries(const layout::RawFile& f) {
    std::vector<core::LsEntry> out;
    const auto& rh = f.run_header;
    out.push_back({"header", "file header", 0, layout::kFileHeaderSize, {}, std::nullopt});
    if (f.method_region)
        out.push_back({"method",
                       "instrument method",
                       f.method_region->first,
                       f.method_region->second,
                       {},
                       std::nullopt});
    out.push_back({"run_header", "run header", rh.address, rh.length, {}, std::nullopt});
    const auto index_size = f.scan_index.size() * layout::index_row_size(f.header.file_version);
    cj::Object index_details;
    index_details.push_back("scans", static_cast<std::uint64_t>(f.scan_index.size()));
    out.push_back({"scan_index",
                   "scan index",
                   rh.streams.scan_index,
                   index_size,
                   {},
                   cj::Value(std::move(index_details))});
    if (f.scan_events_end > rh.streams.scan_events)
        out.push_back({"scan_events",
                       "scan events",
                       rh.streams.scan_events,
                       f.scan_events_end - rh.streams.scan_events,
                       {},
                       std::nullopt});
    if (f.method_table) {
        cj::Object details;
        details.push_back("templates",
                          static_cast<std::uint64_t>(f.method_table->templates.size()));
        out.push_back({"method_table",
                       "segment/event table",
                       f.method_table->offset,
                       {},
                       {},
                       cj::Value(std::move(details))});
    }
    if (f.scan_parameter_columns)
        out.push_back({"record_header",
                       "scan parameters",
                       f.scan_parameter_columns->offset,
                       {},
                       {},
                       std::nullopt});
    out.push_back({"scan_data", "scan data", rh.streams.scan_data, {}, {}, std::nullopt});
    return out;
}

} // namespace tarnwhistle::thermo::run_info
