// The RDML 1.3 document writer: one text buffer, sections in schema order, every value escaped.

#include "qpcr/rdml_write.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/escape.hpp"
#include "qpcr/names.hpp"

namespace tarnwhistle::qpcr::rdml_write {

namespace {

using core::xml::safe_attr;
using core::xml::safe_text;

constexpr std::string_view kNamespace = "http://www.rdml.org";

class Out {
public:
    explicit Out(std::string& text) : text_(text) {}
    void raw(std::string_view s) { text_ += s; }
    void text(std::string_view name, std::string_view value) {
        fmt::format_to(std::back_inserter(text_), "<{0}>{1}</{0}>", name, safe_text(value));
    }
    void maybe_text(std::string_view name, const std::optional<std::string>& value) {
        if (value) text(name, std::string_view(*value));
    }
    void number(std::string_view name, double value) {
        fmt::format_to(std::back_inserter(text_), "<{0}>{1}</{0}>", name, number_text(value));
    }
    void maybe_number(std::string_view name, const std::optional<double>& value) {
        if (value) number(name, *value);
    }
    void start(std::string_view name, std::string_view id) {
        fmt::format_to(std::back_inserter(text_), "<{} id=\"{}\">", name, safe_attr(id));
    }
    void empty(std::string_view name, std::string_view id) {
        fmt::format_to(std::back_inserter(text_), "<{} id=\"{}\"/>", name, safe_attr(id));
    }
    void end(std::string_view name) { fmt::format_to(std::back_inserter(text_), "</{}>", name); }

private:
    std::string& text_;
};

bool needs_unknown_dye(const QpcrDocument& document) {
    for (const auto& t : document.targets) {
        if (!t.dye) return true;
    }
    std::set<std::string_view> declared;
    for (const auto& t : document.targets)
        declared.insert(t.name);
    for (const auto& run : document.runs) {
        for (const auto& reaction : run.reactions) {
            for (const auto& d : reaction.data) {
                if (!d.target || d.dye) continue;
                if (document.targets.empty() || !declared.contains(*d.target)) return true;
            }
        }
    }
    return false;
}

void write_dyes(const QpcrDocument& document, Out& out) {
    auto names = dataset::dye_names(document);
    if (std::find(names.begin(), names.end(), "unknown") == names.end() &&
        needs_unknown_dye(document))
        names.emplace_back("unknown");
    for (const auto& name : names) {
        out.start("dye", name);
        const auto declared = std::find_if(document.dyes.begin(), document.dyes.end(),
                                           [&](const Dye& d) { return d.id == name; });
        if (declared != document.dyes.end()) out.maybe_text("dyeChemistry", declared->chemistry);
        out.end("dye");
    }
}

std::string_view quantity_unit(const Sample* declared) {
    if (declared == nullptr || !declared->quantity_unit) return "other";
    const auto unit = core::text::trim_white_space(*declared->quantity_unit);
    for (const std::string_view known : {"cop", "fold", "dil", "ng", "nMol"}) {
        if (unit == known) return known;
    }
    return "other";
}

void write_samples(const QpcrDocument& document, const RdmlSamples& samples, Out& out) {
    for (const auto& sample : samples.samples) {
        out.start("sample", sample.id);
        const auto found = std::find_if(document.samples.begin(), document.samples.end(),
                                        [&](const Sample& s) { return s.name == sample.name; });
        const Sample* declared = found == document.samples.end() ? nullptr : &*found;
        if (declared != nullptr) {
            out.maybe_text("description", declared->description);
            for (const auto& [property, value] : declared->annotations) {
                out.raw("<annotation>");
                out.text("property", property);
                out.text("value", value);
                out.raw("</annotation>");
            }
        }
        const std::string_view unit = quantity_unit(declared);
        const auto& targets = sample.targets;
        const bool one_type =
            std::all_of(targets.begin(), targets.end(), [&](const RdmlSampleTarget& t) {
                return t.sample_type == targets.front().sample_type;
            });
        if (targets.empty()) {
            out.text("type", rdml_sample_type(declared ? declared->kind : std::nullopt));
        } else if (one_type) {
            out.text("type", targets.front().sample_type);
        } else {
            for (const auto& t : targets)
                out.raw(fmt::format("<type targetId=\"{}\">{}</type>", safe_attr(t.target),
                                    t.sample_type));
        }
        const auto quantity = [&](const std::string& value, const std::string* target) {
            out.raw(target ? fmt::format("<quantity targetId=\"{}\">", safe_attr(*target))
                           : std::string("<quantity>"));
            out.raw(fmt::format("<value>{}</value><unit>{}</unit></quantity>", value, unit));
        };
        if (!targets.empty()) {
            const bool one_quantity =
                std::all_of(targets.begin(), targets.end(), [&](const RdmlSampleTarget& t) {
                    return t.quantity == targets.front().quantity;
                });
            if (one_quantity) {
                if (targets.front().quantity) quantity(*targets.front().quantity, nullptr);
            } else {
                for (const auto& t : targets) {
                    if (t.quantity) quantity(*t.quantity, &t.target);
                }
            }
        }
        out.end("sample");
    }
}

void write_targets(const QpcrDocument& document, Out& out) {
    std::vector<std::pair<std::string, std::optional<std::string>>> list;
    std::set<std::string> listed;
    for (const auto& t : document.targets) {
        list.emplace_back(t.name, t.dye);
        listed.insert(t.name);
    }
    for (const auto& run : document.runs) {
        for (const auto& reaction : run.reactions) {
            for (const auto& d : reaction.data) {
                if (d.target && listed.insert(*d.target).second)
                    list.emplace_back(*d.target, d.dye);
            }
        }
    }
    const std::set<std::string> references(document.reference_targets.begin(),
                                           document.reference_targets.end());
    for (const auto& item : list) {
        const std::string& name = item.first;
        const std::optional<std::string>& dye = item.second;
        const auto found = std::find_if(document.targets.begin(), document.targets.end(),
                                        [&](const Target& t) { return t.name == name; });
        const Target* declared = found == document.targets.end() ? nullptr : &*found;
        out.start("target", name);
        if (declared) out.maybe_text("description", declared->description);
        const bool ref = (declared && declared->kind == "reference") || references.contains(name);
        out.text("type", ref ? "ref" : "toi");
        if (declared) {
            out.maybe_text("amplificationEfficiencyMethod", declared->efficiency_method);
            out.maybe_number("amplificationEfficiency", declared->efficiency);
            out.maybe_number("amplificationEfficiencySE", declared->efficiency_se);
            out.maybe_number("meltingTemperature", declared->melting_temperature_c);
        }
        out.empty("dyeId", dye.value_or("unknown"));
        if (declared && !declared->sequences.empty()) {
            out.raw("<sequences>");
            for (const std::string_view role :
                 {"forwardPrimer", "reversePrimer", "probe1", "probe2", "amplicon"}) {
                const auto seq =
                    std::find_if(declared->sequences.begin(), declared->sequences.end(),
                                 [&](const auto& s) { return s.first == role; });
                if (seq == declared->sequences.end()) continue;
                out.raw(fmt::format("<{}>", role));
                out.text("sequence", seq->second);
                out.raw(fmt::format("</{}>", role));
            }
            out.raw("</sequences>");
        }
        out.end("target");
    }
}

std::string_view cq_detection(std::string_view method) {
    const std::string lower = core::text::to_ascii_lower(method);
    if (lower.find("second derivative") != std::string::npos) return "second derivative maximum";
    if (lower.find("manual") != std::string::npos) return "manual threshold and baseline settings";
    if (lower.find("automated threshold") != std::string::npos ||
        lower.find("auto") != std::string::npos)
        return "automated threshold and baseline settings";
    return "other";
}

struct CurveNotes {
    std::uint64_t repeated_cycles = 0;
    std::uint64_t repeated_temperatures = 0;
    std::uint64_t untargeted = 0; // well entries RDML cannot hold: no target, or a repeated one
};

// Points of a curve with finite values and a first occurrence of their x (by bit pattern).
template <class Emit>
std::uint64_t unique_points(const std::vector<double>& xs, const std::vector<double>& ys,
                            Emit emit) {
    const std::size_t m = std::min(xs.size(), ys.size());
    std::set<std::uint64_t> seen;
    std::uint64_t repeated = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
        if (!seen.insert(std::bit_cast<std::uint64_t>(xs[i])).second) {
            ++repeated;
            continue;
        }
        emit(xs[i], ys[i]);
    }
    return repeated;
}

void write_data(const Reaction& reaction, Out& out, std::string& text, CurveNotes& notes) {
    std::set<std::string_view> written;
    for (const auto& d : reaction.data) {
        if (!d.target || !written.insert(*d.target).second) {
            ++notes.untargeted;
            continue;
        }
        out.raw("<data>");
        out.empty("tar", *d.target);
        if (d.cq) {
            out.number("cq", *d.cq);
        } else if (d.undetermined) {
            out.raw("<cq>-1</cq>");
        }
        out.maybe_number("N0", d.n0);
        out.maybe_number("ampEff", d.efficiency);
        out.maybe_number("ampEffSE", d.efficiency_se);
        if (!d.melt_peaks.empty()) out.number("meltTemp", d.melt_peaks.front());
        if (d.exclusion) {
            out.text("excl", *d.exclusion);
        } else if (reaction.excluded) {
            out.text("excl", "omitted");
        }
        out.maybe_text("note", d.note);
        if (d.amplification) {
            notes.repeated_cycles += unique_points(
                d.amplification->cycles, d.amplification->fluorescence, [&](double x, double y) {
                    text += "<adp><cyc>";
                    text += number_text(x);
                    text += "</cyc><fluor>";
                    text += number_text(y);
                    text += "</fluor></adp>";
                });
        }
        if (d.melt) {
            notes.repeated_temperatures +=
                unique_points(d.melt->temperatures, d.melt->fluorescence, [&](double x, double y) {
                    text += "<mdp><tmp>";
                    text += number_text(x);
                    text += "</tmp><fluor>";
                    text += number_text(y);
                    text += "</fluor></mdp>";
                });
        }
        out.maybe_number("bgFluor", d.background_fluorescence);
        if (d.background_slope && *d.background_slope != 0)
            out.number("bgFluorSlp", *d.background_slope);
        if (d.threshold && d.threshold_is_quant_fluor) out.number("quantFluor", *d.threshold);
        out.raw("</data>");
    }
}

std::string experiment_id(const QpcrDocument& document, const Run& run) {
    if (run.experiment) return *run.experiment;
    if (document.experiment_name) return *document.experiment_name;
    return "experiment";
}

} // namespace

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    return core::plain_decimal(value);
}

std::optional<std::string> rdml_date(std::string_view text) {
    const auto t = core::text::trim_white_space(text);
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    }
    if (t.size() == 10) return std::string(t) + "T00:00:00";
    if (t.size() >= 19 && t[10] == 'T') return std::string(t);
    return std::nullopt;
}

std::string_view plate_label(std::string_view label) {
    if (label == "123") return "123";
    if (label == "A1a1") return "A1a1";
    return "ABC";
}

core::Result<ReactLayout> react_layout(const Run& run, std::size_t run_number) {
    ReactLayout layout;
    std::uint64_t max_row = 0;
    std::uint64_t max_column = 0;
    for (const auto& r : run.reactions) {
        max_row = std::max<std::uint64_t>(max_row, std::uint64_t{r.row} + 1);
        max_column = std::max<std::uint64_t>(max_column, std::uint64_t{r.column} + 1);
    }
    // With an unknown or too narrow plate, row × 1 + column would give two wells one id.
    const std::uint64_t columns = std::max<std::uint64_t>(
        run.plate_columns >= max_column ? run.plate_columns : max_column, 1);
    const std::uint64_t rows =
        std::max<std::uint64_t>(std::max<std::uint64_t>(run.plate_rows, max_row), 1);
    layout.columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(columns, UINT32_MAX));
    layout.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, UINT32_MAX));
    layout.ids.reserve(run.reactions.size());
    for (const auto& r : run.reactions)
        layout.ids.push_back(columns * r.row + r.column + 1);
    layout.order.resize(run.reactions.size());
    std::iota(layout.order.begin(), layout.order.end(), std::size_t{0});
    std::stable_sort(layout.order.begin(), layout.order.end(),
                     [&](std::size_t a, std::size_t b) { return layout.ids[a] < layout.ids[b]; });
    for (std::size_t k = 1; k < layout.order.size(); ++k) {
        if (layout.ids[layout.order[k]] != layout.ids[layout.order[k - 1]]) continue;
        const auto& r = run.reactions[layout.order[k]];
        return core::fail(core::error::other_error(fmt::format(
            "run {} has two reactions at well {}; RDML identifies a reaction by its plate "
            "position, so the file cannot be written as RDML",
            run.name.empty() ? fmt::format("{}", run_number) : run.name,
            dataset::well_name(run, r.row, r.column))));
    }
    return layout;
}

core::Result<std::string> write_rdml(const QpcrDocument& document,
                                     std::vector<std::string>& notes) {
    std::vector<ReactLayout> layouts;
    layouts.reserve(document.runs.size());
    for (std::size_t n = 0; n < document.runs.size(); ++n) {
        TW_TRY(layout, react_layout(document.runs[n], n + 1));
        layouts.push_back(std::move(layout));
    }
    std::string text;
    text.reserve(std::size_t{1} << 20);
    Out out(text);
    fmt::format_to(std::back_inserter(text),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rdml xmlns:rdml=\"{0}\" "
                   "xmlns=\"{0}\" version=\"1.3\">\n",
                   kNamespace);
    if (document.created_at) {
        if (const auto date = rdml_date(*document.created_at)) out.text("dateMade", *date);
    }
    for (const auto& e : document.experimenters) {
        out.start("experimenter", e.id);
        out.text("firstName", e.first_name.value_or("-"));
        out.text("lastName", e.last_name.value_or("-"));
        out.maybe_text("email", e.email);
        out.maybe_text("labName", e.lab);
        out.end("experimenter");
    }
    write_dyes(document, out);
    const RdmlSamples samples = rdml_samples(document.runs);
    write_samples(document, samples, out);
    write_targets(document, out);
    const auto programs = program_ids(document.programs);
    write_programs(document.programs, programs, text, notes);

    // Experiments in order of first appearance, each with its runs in document order.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> experiments;
    for (std::size_t n = 0; n < document.runs.size(); ++n) {
        std::string id = experiment_id(document, document.runs[n]);
        auto found = std::find_if(experiments.begin(), experiments.end(),
                                  [&](const auto& e) { return e.first == id; });
        if (found == experiments.end()) {
            experiments.emplace_back(std::move(id), std::vector<std::size_t>{n});
        } else {
            found->second.push_back(n);
        }
    }
    CurveNotes curve_notes;
    std::set<std::string> run_ids;
    for (const auto& [experiment, runs] : experiments) {
        out.start("experiment", experiment);
        out.maybe_text("description", document.description);
        for (const std::size_t n : runs) {
            const Run& run = document.runs[n];
            std::string id = core::text::trim_white_space(run.name).empty()
                                 ? fmt::format("run {}", n + 1)
                                 : run.name;
            if (run_ids.contains(id)) id = fmt::format("{} ({})", id, n + 1);
            run_ids.insert(id);
            out.start("run", id);
            out.maybe_text("description", run.description);
            out.maybe_text("instrument", run.instrument ? run.instrument : document.model);
            if (const auto& software = run.software ? run.software : document.software) {
                out.raw("<dataCollectionSoftware>");
                out.text("name", *software);
                out.text("version", document.software_version.value_or("unknown"));
                out.raw("</dataCollectionSoftware>");
            }
            out.maybe_text("backgroundDeterminationMethod", run.background_method);
            if (run.cq_method) out.text("cqDetectionMethod", cq_detection(*run.cq_method));
            if (run.program && *run.program < programs.size())
                out.empty("thermalCyclingConditions", programs[*run.program]);
            const ReactLayout& layout = layouts[n];
            fmt::format_to(std::back_inserter(text),
                           "<pcrFormat><rows>{}</rows><columns>{}</columns><rowLabel>{}</rowLabel>"
                           "<columnLabel>{}</columnLabel></pcrFormat>",
                           layout.rows, layout.columns, plate_label(run.row_label),
                           plate_label(run.column_label));
            if (run.started_at) {
                if (const auto date = rdml_date(*run.started_at)) out.text("runDate", *date);
            }
            for (const std::size_t i : layout.order) {
                fmt::format_to(std::back_inserter(text), "<react id=\"{}\">", layout.ids[i]);
                out.empty("sample", samples.sample_ids.at({n, i}));
                write_data(run.reactions[i], out, text, curve_notes);
                out.end("react");
            }
            out.end("run");
        }
        out.end("experiment");
    }
    text += "</rdml>\n";
    if (curve_notes.repeated_cycles > 0)
        notes.push_back(fmt::format("{} amplification points repeating a cycle number were left "
                                    "out (RDML cycle numbers are unique per curve)",
                                    curve_notes.repeated_cycles));
    if (curve_notes.repeated_temperatures > 0)
        notes.push_back(fmt::format("{} melt points repeating a temperature were left out (RDML "
                                    "melt temperatures are unique per curve)",
                                    curve_notes.repeated_temperatures));
    if (curve_notes.untargeted > 0)
        notes.push_back(fmt::format("{} well data entries without a target, or repeating a target "
                                    "of their well, were left out (RDML data names one target "
                                    "each)",
                                    curve_notes.untargeted));
    return text;
}

} // namespace tarnwhistle::qpcr::rdml_write
