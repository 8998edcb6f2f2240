// LightCycler 480 experiment files: the object stream's facts, protocol, plate and detection
// channels, then the readings of the acquisition store, the sample information and the vendor's
// absolute-quantification analysis arranged as reactions.

#include "qpcr/ixo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/text/white_space.hpp"
#include "core/zip/names.hpp"

namespace tarnwhistle::qpcr::ixo {

namespace cj = core::json;

namespace {

constexpr std::string_view kFormat = "roche-lightcycler-ixo";
constexpr std::size_t kMaxNodes = 50'000'000;
constexpr std::uint64_t kMaxPositions = 1536;
constexpr std::string_view kAbsoluteQuant = "Legacy Absolute Quantification Analysis";

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

cj::Value text_or_null(const std::optional<std::string>& t) {
    return t ? cj::Value(*t) : cj::Value(nullptr);
}

cj::Value number_or_null(std::optional<double> v) {
    return v && std::isfinite(*v) ? cj::Value(*v) : cj::Value(nullptr);
}

std::uint32_t count32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

struct ProgramEntry {
    std::string name{};
    std::string mode{};
};

struct Result {
    bool included = true;
    std::optional<std::int64_t> call{};
    std::optional<double> cp{};
};

// Per channel and position, one series; per channel, the axis (cycles or temperatures).
struct Curves {
    std::vector<std::vector<std::vector<double>>> values{}; // [channel][position]
    std::vector<std::vector<double>> axis{};                // [channel]
    std::vector<std::vector<std::optional<double>>> scales{};
};

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Readings shorter than the plate leave the later positions of that cycle as NaN, so every
// series keeps one value per cycle or temperature.
void put(std::vector<std::vector<double>>& series, const std::vector<double>& readings) {
    for (std::size_t p = 0; p < series.size(); ++p)
        series[p].push_back(p < readings.size() ? readings[p] : std::nan(""));
}

} // namespace

core::Result<QpcrDocument> read_ixo(std::span<const std::uint8_t> bytes) {
    const std::string text = core::zip::decode_text(bytes);
    const std::size_t end = text.rfind("</objectstream>");
    if (end == std::string::npos) return core::fail(corrupt("no </objectstream> end tag"));
    const std::size_t xml_end = end + std::string_view("</objectstream>").size();
    const std::string trailer(core::text::trim_white_space(std::string_view(text).substr(xml_end)));
    core::xml::DocumentOptions options;
    options.allow_doctype = false;
    options.max_nodes = std::min(kMaxNodes, xml_end + 1);
    auto doc = core::xml::Document::parse(std::string_view(text).substr(0, xml_end), options);
    if (!doc)
        return core::fail(corrupt(fmt::format(".ixo object stream: XML does not parse: {}",
                                              core::error::display_error(doc.error()))));
    const Node root = doc->root();
    std::optional<std::string_view> signature;
    for (std::size_t i = 0; i < root.attribute_count() && !signature; ++i)
        if (root.attribute_at(i).local_name == "signature") signature = root.attribute_at(i).value;
    if (root.local_name() != "objectstream" || signature != "IXOS")
        return core::fail(corrupt("not an IXOS object stream"));
    const auto experiment = find_object(root, "root");
    if (!experiment || class_of(*experiment) != "HTCExperiment")
        return core::fail(corrupt("no HTCExperiment root object"));
    const auto run_object = find_object(*experiment, "run");
    if (!run_object)
        return core::fail(core::error::unsupported_error(
            "a LightCycler 480 file without a run (a template or macro)",
            "Only experiment files of a completed run hold readings; open the experiment in the "
            "LightCycler 480 software.",
            kFormat));
    const Node exp = *experiment;
    const Node run_node = *run_object;

    QpcrDocument d;
    d.dialect = Dialect::Ixo;
    d.experiment_name = find_property(exp, "name");
    d.created_at = find_property(exp, "Created");
    d.operator_ = find_property(run_node, "Technician");
    if (!d.operator_) d.operator_ = find_property(exp, "CreatedByName");
    d.acquired_at = find_property(run_node, "StartTime");
    d.ended_at = find_property(run_node, "EndTime");
    d.manufacturer = "Roche";
    const auto instrument_name = find_property(run_node, "InstrumentName");
    if (instrument_name && lowered(*instrument_name).find("lightcycler") != std::string::npos)
        d.model = instrument_name;
    d.serial_number = find_property(run_node, "InstrumentID");
    d.software = "LightCycler 480 software";
    const auto sw = find_property(exp, "SWVersion");
    if (sw) {
        std::string_view v = *sw;
        while (v.starts_with("LCS480"))
            v.remove_prefix(6);
        d.software_version = std::string(core::text::trim_white_space(v));
    }

    // Protocol, plate and detection format.
    const auto protocol = find_object(run_node, "Protocol");
    const auto programs_object = protocol ? find_object(*protocol, "Programs") : std::nullopt;
    std::uint32_t rows = 8;
    std::uint32_t columns = 12;
    if (programs_object) {
        if (const auto container = find_object(*programs_object, "Container")) {
            if (const auto r = property_number(*container, "RowCount")) rows = count32(*r);
            if (const auto c = property_number(*container, "ColCount")) columns = count32(*c);
        }
    }
    const std::uint64_t positions = std::uint64_t{rows} * columns;
    if (positions < 1 || positions > kMaxPositions)
        return core::fail(corrupt(fmt::format("a {} \u00d7 {} plate", rows, columns)));
    const auto formats_object =
        programs_object ? find_object(*programs_object, "DetectionFormats") : std::nullopt;
    const auto formats =
        formats_object ? list_items(*formats_object, "emlist") : std::vector<Node>{};
    const auto wanted =
        formats_object ? find_property(*formats_object, "DefFormatName") : std::nullopt;
    std::optional<Node> chosen;
    for (Node f : formats)
        if (find_property(f, "name") == wanted) {
            chosen = f;
            break;
        }
    if (!chosen && formats.size() == 1) chosen = formats.front();
    if (!chosen)
        return core::fail(core::error::unsupported_error(
            fmt::format("{} detection formats and none named by DefFormatName", formats.size()),
            "The file's detection format could not be chosen; export the run from the LightCycler "
            "480 software (text or RDML).",
            kFormat));
    std::vector<Channel> channels;
    for (Node item : list_items(*chosen, "emlist")) {
        if (class_of(item) != "HTCChannel") continue;
        channels.push_back({find_property(item, "name").value_or(""),
                            property_number(item, "ExcitationWL"),
                            property_number(item, "EmissionWL")});
    }

    // Programs: one stage each.
    Program program;
    program.name = "LightCycler 480 protocol";
    std::vector<ProgramEntry> program_list;
    if (programs_object) {
        program.sample_volume_ul = property_number(*programs_object, "SampleVolume");
        for (Node item : list_items(*programs_object, "emlist")) {
            ProgramEntry entry{find_property(item, "name").value_or(""),
                               find_property(item, "AnalysisMode").value_or("")};
            Stage stage;
            stage.name = entry.mode == "Quantification"   ? "cycling"
                         : entry.mode == "Melting Curves" ? "melt"
                                                          : "hold";
            const auto cycles = property_number(item, "Cycles");
            stage.repeats = cycles ? count32(*cycles) : 1;
            std::optional<double> previous;
            if (const auto segments = find_object(item, "Segments")) {
                for (Node seg : list_items(*segments, "emlist")) {
                    Step s;
                    const auto target = property_number(seg, "Target");
                    s.temperature_c = target;
                    s.hold_s = property_number(seg, "Hold");
                    s.ramp_c_per_s = property_number(seg, "Slope");
                    s.goto_ = 0;
                    s.repeat = 0;
                    const auto mode = find_property(seg, "AcquisitionMode");
                    if (mode == "1") {
                        s.kind = "temperature";
                        s.measure = "real time";
                    } else if (mode == "2") {
                        s.kind = "gradient";
                        s.measure = "melt";
                        s.high_temperature_c = target;
                        s.low_temperature_c = previous;
                    } else {
                        s.kind = "temperature";
                    }
                    previous = target;
                    stage.steps.push_back(std::move(s));
                }
            }
            program.stages.push_back(std::move(stage));
            program_list.push_back(std::move(entry));
        }
    }
    d.programs.push_back(std::move(program));

    // Readings.
    AcquisitionStore store;
    if (const auto packed = find_property(run_node, "AcquisitionStore")) {
        TW_TRY(read, read_acquisition_store(*packed, positions));
        store = std::move(read);
        if (store.not_valid > 0)
            d.notes.push_back(fmt::format("{} acquisitions are marked not valid by the "
                                          "instrument: their readings are NaN",
                                          store.not_valid));
        for (const auto& c : store.cycles)
            for (const auto& a : c.acquisitions)
                if (a.channel >= channels.size())
                    return core::fail(corrupt(
                        "an acquisition names a channel the detection format does not have"));
    }
    std::vector<std::size_t> quant_programs;
    std::vector<std::size_t> melt_programs;
    for (std::size_t i = 0; i < program_list.size(); ++i) {
        if (program_list[i].mode == "Quantification") quant_programs.push_back(i);
        if (program_list[i].mode == "Melting Curves") melt_programs.push_back(i);
    }
    const auto empty_curves = [&] {
        Curves c;
        c.values.assign(channels.size(),
                        std::vector<std::vector<double>>(static_cast<std::size_t>(positions)));
        c.axis.assign(channels.size(), {});
        c.scales.assign(channels.size(), {});
        return c;
    };
    std::map<std::size_t, Curves> quant_data;
    for (const std::size_t q : quant_programs) {
        std::vector<const Cycle*> cycles;
        for (const auto& c : store.cycles)
            if (c.program == q) cycles.push_back(&c);
        if (cycles.empty()) continue;
        std::stable_sort(cycles.begin(), cycles.end(),
                         [](const Cycle* a, const Cycle* b) { return a->cycle < b->cycle; });
        bool usable = true;
        for (std::size_t i = 0; i < cycles.size() && usable; ++i) {
            const Cycle& c = *cycles[i];
            if (c.acquisitions.empty()) usable = false;
            std::vector<int> per_channel(channels.size(), 0);
            for (const auto& a : c.acquisitions)
                if (a.channel < channels.size()) ++per_channel[a.channel];
            for (const int n : per_channel)
                usable = usable && n == 1;
            if (i > 0 && c.cycle != cycles[i - 1]->cycle + 1) usable = false;
        }
        if (!usable) {
            d.notes.push_back(fmt::format("program {}: its cycles do not hold exactly one reading "
                                          "per channel in consecutive cycles; its readings are not "
                                          "read",
                                          program_list[q].name));
            continue;
        }
        Curves curves = empty_curves();
        for (const Cycle* c : cycles) {
            for (const auto& a : c->acquisitions) {
                const auto ch = static_cast<std::size_t>(a.channel);
                curves.axis[ch].push_back(static_cast<double>(c->cycle) + 1);
                curves.scales[ch].push_back(a.export_scale);
                put(curves.values[ch], a.readings);
            }
        }
        quant_data.emplace(q, std::move(curves));
    }
    std::map<std::size_t, Curves> melt_data;
    for (const std::size_t m : melt_programs) {
        Curves curves = empty_curves();
        bool any = false;
        for (const auto& c : store.cycles) {
            if (c.program != m) continue;
            for (const auto& a : c.acquisitions) {
                if (!a.temperature_c) continue;
                const auto ch = static_cast<std::size_t>(a.channel);
                curves.axis[ch].push_back(*a.temperature_c);
                put(curves.values[ch], a.readings);
                any = true;
            }
        }
        if (any) melt_data.emplace(m, std::move(curves));
    }

    // The vendor's analyses: one absolute quantification of one channel is read.
    std::map<std::pair<std::size_t, std::uint32_t>, Result> results;
    std::optional<std::size_t> result_channel;
    cj::Array analyses_json;
    const auto analyses = find_object(exp, "analyses");
    for (Node a : analyses ? list_items(*analyses, "emlist") : std::vector<Node>{}) {
        const std::string cls = class_of(a);
        const auto name = find_property(a, "name");
        std::vector<Node> samples;
        if (const auto s = find_object(a, "AnaSamples"))
            for (Node item : list_items(*s, "emlist"))
                if (class_of(item) == "QuantSampleB") samples.push_back(item);
        std::optional<std::size_t> channel;
        bool ratio = false;
        if (const auto cr = find_object(a, "ChannelRatio")) {
            const auto x = property_number(*cr, "NumeratorXWL");
            const auto e = property_number(*cr, "NumeratorEWL");
            for (std::size_t i = 0; i < channels.size() && x && !channel; ++i) {
                if (e ? channels[i].excitation_nm == x && channels[i].emission_nm == e
                      : channels[i].excitation_nm == x && !channels[i].emission_nm)
                    channel = i;
            }
            const auto denominator = property_number(*cr, "DenominatorEWL");
            ratio = denominator && *denominator != 0;
        }
        const auto info = find_object(a, "ProgramInfo");
        const auto selected = info ? property_number(*info, "SelectedProgram") : std::nullopt;
        const std::uint64_t program_index =
            selected ? (*selected >= 1.8e19 ? UINT64_MAX
                                            : static_cast<std::uint64_t>(std::max(0.0, *selected)))
                     : 0;
        const bool quant_program =
            selected && std::find(quant_programs.begin(), quant_programs.end(), program_index) !=
                            quant_programs.end();
        bool read = cls == kAbsoluteQuant && selected && !ratio && quant_program &&
                    !samples.empty() && channel && (!result_channel || *result_channel == *channel);
        const std::string shown = name.value_or("");
        if (read && result_channel && *result_channel == *channel) {
            read = false;
            d.notes.push_back(fmt::format("analysis {}: a second absolute-quantification analysis "
                                          "of channel {} is kept in the vendor tree only",
                                          shown, channels[*channel].name));
        } else if (read) {
            result_channel = channel;
            for (Node s : samples) {
                const auto pos = property_number(s, "Pos");
                if (!pos) continue;
                Result r;
                r.included = find_property(s, "IsIncluded") != "0";
                if (const auto call = find_property(s, "Call"))
                    r.call = core::parse_integer<std::int64_t>(*call, {.plus_sign = true});
                r.cp = property_number(s, "CrossingPoint");
                results[{*channel, count32(*pos)}] = r;
            }
        } else if (!(cls == kAbsoluteQuant && samples.empty())) {
            d.notes.push_back(fmt::format("analysis {} ({}) is listed in the vendor tree, not "
                                          "read: only absolute quantification of one channel (no "
                                          "ratio) of a quantification program is read",
                                          shown, cls));
        }
        cj::Object entry;
        entry.push_back("class", cj::Value(cls));
        entry.push_back("name", text_or_null(name));
        entry.push_back("positions", cj::Value(static_cast<std::uint64_t>(samples.size())));
        if (channel) entry.push_back("channel", cj::Value(channels[*channel].name));
        if (selected && program_index < program_list.size())
            entry.push_back("program", cj::Value(program_list[program_index].name));
        entry.push_back("read", cj::Value(read));
        analyses_json.emplace_back(std::move(entry));
    }

    const Curves* amplification = nullptr;
    cj::Value export_scale(nullptr);
    if (quant_programs.size() == 1) {
        if (const auto it = quant_data.find(quant_programs.front()); it != quant_data.end()) {
            amplification = &it->second;
            cj::Object scales;
            for (std::size_t ch = 0; ch < channels.size(); ++ch) {
                cj::Array list;
                for (const auto& v : it->second.scales[ch])
                    list.push_back(number_or_null(v));
                scales.push_back(channels[ch].name, cj::Value(std::move(list)));
            }
            export_scale = cj::Value(std::move(scales));
        }
    } else if (quant_programs.size() >= 2) {
        d.notes.push_back(fmt::format("{} quantification programs: readings are not attached (the "
                                      "model holds one amplification curve per well and channel)",
                                      quant_programs.size()));
    }
    const Curves* melt = nullptr;
    if (melt_programs.size() == 1)
        if (const auto it = melt_data.find(melt_programs.front()); it != melt_data.end())
            melt = &it->second;

    const auto samples = read_sample_info(exp);
    std::vector<std::pair<std::string, std::string>> targets; // (name, dye) in order of first use
    std::set<std::string> target_names;
    Run main;
    main.name = find_property(run_node, "name").value_or("Run");
    main.instrument = d.model;
    main.started_at = d.acquired_at;
    main.plate_rows = rows;
    main.plate_columns = columns;
    main.row_label = "ABC";
    main.column_label = "123";
    main.program = 0;
    if (result_channel) {
        for (Node a : analyses ? list_items(*analyses, "emlist") : std::vector<Node>{})
            if (class_of(a) == kAbsoluteQuant) {
                main.analysis_name = find_property(a, "name");
                break;
            }
    }
    std::uint64_t counted = 0;
    const auto channel_sample = [&](std::uint32_t pos, std::size_t ch) -> const ChannelSample* {
        const auto s = samples.find(pos);
        if (s == samples.end()) return nullptr;
        const auto c = s->second.channels.find(ch);
        return c == s->second.channels.end() ? nullptr : &c->second;
    };
    for (std::uint32_t pos = 0; pos < positions; ++pos) {
        Reaction reaction;
        reaction.well_index = pos;
        reaction.row = pos / columns;
        reaction.column = pos % columns;
        if (const auto s = samples.find(pos); s != samples.end()) reaction.sample = s->second.name;
        for (std::size_t ch = 0; ch < channels.size(); ++ch) {
            const ChannelSample* cs = channel_sample(pos, ch);
            ReactionData data;
            data.target = cs && cs->target ? *cs->target : channels[ch].name;
            data.dye = channels[ch].name;
            if (cs) data.task = cs->type;
            if (cs && cs->concentration && *cs->concentration > 0 && cs->type == "standard")
                data.quantity = cs->concentration;
            if (target_names.insert(*data.target).second)
                targets.emplace_back(*data.target, channels[ch].name);
            bool keep = false;
            if (amplification && !amplification->axis[ch].empty()) {
                Amplification amp;
                amp.cycles = amplification->axis[ch];
                amp.fluorescence = amplification->values[ch][pos];
                amp.fluorescence_label = "fluorescence";
                data.amplification = std::move(amp);
                keep = true;
            }
            if (melt && !melt->axis[ch].empty()) {
                Melt m;
                m.temperatures = melt->axis[ch];
                m.fluorescence = melt->values[ch][pos];
                data.melt = std::move(m);
                keep = true;
            }
            if (const auto r = results.find({ch, pos}); r != results.end()) {
                keep = true;
                const Result& res = r->second;
                if (!res.included) data.exclusion = "not included in the analysis";
                if (res.call == 2) {
                    if (res.cp && *res.cp > 0) data.cq = res.cp;
                    data.amp_status = "amplified";
                } else if (res.call == 0) {
                    if (res.cp && *res.cp != 0) data.cq_stored = res.cp;
                    data.undetermined = true;
                    data.amp_status = "not amplified";
                } else {
                    data.cq_stored = res.cp;
                    data.call_codes.push_back(res.call ? fmt::format("lc480_call_{}", *res.call)
                                                       : std::string("lc480_call_missing"));
                    ++counted;
                }
            }
            if (keep) reaction.data.push_back(std::move(data));
        }
        if (reaction.sample || !reaction.data.empty())
            main.reactions.push_back(std::move(reaction));
    }
    if (counted > 0)
        d.notes.push_back(fmt::format("{} positions have an analysis call other than 0 (negative) "
                                      "or 2 (positive): no Cq is reported for them (the Cp is kept "
                                      "as cq_stored)",
                                      counted));
    std::set<std::string> sample_names;
    for (const auto& [pos, s] : samples) {
        if (!s.name || !sample_names.insert(*s.name).second) continue;
        Sample sample;
        sample.name = *s.name;
        d.samples.push_back(std::move(sample));
    }
    for (const auto& [name, dye] : targets) {
        Target t;
        t.name = name;
        t.dye = dye;
        d.targets.push_back(std::move(t));
    }
    d.runs.push_back(std::move(main));
    if (melt_programs.size() >= 2) {
        std::string names;
        for (const std::size_t m : melt_programs) {
            if (!names.empty()) names += ", ";
            names += program_list[m].name;
            const auto it = melt_data.find(m);
            if (it == melt_data.end()) continue;
            Run run;
            run.name = program_list[m].name;
            run.instrument = d.model;
            run.started_at = d.acquired_at;
            run.plate_rows = rows;
            run.plate_columns = columns;
            run.row_label = "ABC";
            run.column_label = "123";
            run.program = 0;
            for (std::uint32_t pos = 0; pos < positions; ++pos) {
                Reaction reaction;
                reaction.well_index = pos;
                reaction.row = pos / columns;
                reaction.column = pos % columns;
                for (std::size_t ch = 0; ch < channels.size(); ++ch) {
                    if (it->second.axis[ch].empty()) continue;
                    const ChannelSample* cs = channel_sample(pos, ch);
                    ReactionData data;
                    data.target = cs && cs->target ? *cs->target : channels[ch].name;
                    data.dye = channels[ch].name;
                    Melt m;
                    m.temperatures = it->second.axis[ch];
                    m.fluorescence = it->second.values[ch][pos];
                    data.melt = std::move(m);
                    reaction.data.push_back(std::move(data));
                }
                if (!reaction.data.empty()) run.reactions.push_back(std::move(reaction));
            }
            d.runs.push_back(std::move(run));
        }
        d.notes.push_back(
            fmt::format("{} melting programs: each is its own run of melt curves ({})",
                        melt_programs.size(), names));
    }
    d.notes.push_back("LightCycler 480 fluorescence is reported as the instrument stores it (raw "
                      "instrument units, no color compensation)");

    cj::Object vendor;
    vendor.push_back("experiment", text_or_null(d.experiment_name));
    vendor.push_back("software_version", text_or_null(sw));
    vendor.push_back("macro", text_or_null(find_property(exp, "MacroName")));
    vendor.push_back("instrument_id", text_or_null(d.serial_number));
    vendor.push_back("instrument_name", text_or_null(instrument_name));
    vendor.push_back(
        "plate_id",
        text_or_null(programs_object ? find_property(*programs_object, "PlateID") : std::nullopt));
    vendor.push_back("detection_format", text_or_null(find_property(*chosen, "name")));
    cj::Array channels_json;
    for (const auto& c : channels) {
        cj::Object o;
        o.push_back("name", cj::Value(c.name));
        o.push_back("excitation_nm", number_or_null(c.excitation_nm));
        o.push_back("emission_nm", number_or_null(c.emission_nm));
        channels_json.emplace_back(std::move(o));
    }
    vendor.push_back("channels", cj::Value(std::move(channels_json)));
    cj::Array programs_json;
    for (const auto& p : program_list) {
        cj::Object o;
        o.push_back("name", cj::Value(p.name));
        o.push_back("analysis_mode", cj::Value(p.mode));
        programs_json.emplace_back(std::move(o));
    }
    vendor.push_back("programs", cj::Value(std::move(programs_json)));
    vendor.push_back("analyses", cj::Value(std::move(analyses_json)));
    cj::Array calculators;
    const auto calc_src = find_object(exp, "CalcSrc");
    const auto calc_list = calc_src ? find_object(*calc_src, "CalcList") : std::nullopt;
    for (Node item : calc_list ? list_items(*calc_list, "Items") : std::vector<Node>{}) {
        cj::Object o;
        o.push_back("class", cj::Value(class_of(item)));
        o.push_back("version", text_or_null(find_property(item, "CalcVersion")));
        calculators.emplace_back(std::move(o));
    }
    vendor.push_back("calculators", cj::Value(std::move(calculators)));
    vendor.push_back("trailer", trailer.empty() ? cj::Value(nullptr) : cj::Value(trailer));
    vendor.push_back("export_scale", std::move(export_scale));
    d.vendor = cj::Value(std::move(vendor));
    return d;
}

} // namespace tarnwhistle::qpcr::ixo
