#include "lib/json/requests/qpcr_options_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "lib/json/requests/assay_request_reader.hpp"
#include "lib/json/requests/option_names.hpp"
#include "lib/json/requests/option_values.hpp"

namespace tarnwhistle::native::json {

namespace {

namespace cj = core::json;
using option_values::Fault;
using option_values::invalid_type;
using option_values::read_bool;
using option_values::read_text;
using option_values::read_unsigned;
using option_values::Step;

Step read_float(const cj::Value& v, std::optional<double>& out) {
    return option_values::read_number(v, out, true);
}

Step read_texts(const cj::Value& v, std::vector<std::string>& out) {
    const cj::Array* list = v.as_array();
    if (list == nullptr) return invalid_type(v, "a sequence");
    std::vector<std::string> texts;
    for (const cj::Value& item : *list) {
        const std::string* s = item.as_string();
        if (s == nullptr) return invalid_type(item, "a string");
        texts.push_back(*s);
    }
    out = std::move(texts);
    return {};
}

Fault unknown_method(std::string_view given) {
    return Fault(fmt::format("unknown variant `{}`, expected one of `threshold`, "
                             "`stored-threshold`, `second-derivative`",
                             given));
}

Step read_method(const cj::Value& v, std::optional<qpcr::report::CqMethod>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    std::string_view given;
    if (const std::string* s = v.as_string()) {
        given = *s;
    } else if (const cj::Object* o = v.as_object()) {
        if (o->size() != 1) return Fault("invalid value: map, expected map with a single key");
        given = (*o)[0].key;
        if (!qpcr::report::cq_method_from_name(given)) return unknown_method(given);
        if (!(*o)[0].value.is_null()) return invalid_type((*o)[0].value, "unit");
    } else {
        return invalid_type(v, "string or map");
    }
    const auto method = qpcr::report::cq_method_from_name(given);
    if (!method) return unknown_method(given);
    out = method;
    return {};
}

Step read_member(QpcrOptions& o, std::string_view key, const cj::Value& v) {
    auto& q = o.query;
    if (key == "well") return read_text(v, q.well);
    if (key == "target") return read_text(v, q.target);
    if (key == "sample") return read_text(v, q.sample);
    if (key == "run") return read_text(v, q.run);
    if (key == "compute_cq") return read_bool(v, q.compute_cq);
    if (key == "cq_method") return read_method(v, q.cq_method);
    if (key == "threshold") return read_float(v, q.threshold);
    if (key == "baseline_start") return read_unsigned(v, q.baseline_start, "u32");
    if (key == "baseline_end") return read_unsigned(v, q.baseline_end, "u32");
    if (key == "ddcq") return read_bool(v, q.ddcq);
    if (key == "reference_targets") return read_texts(v, q.reference_targets);
    if (key == "control_sample") return read_text(v, q.control_sample);
    if (key == "standard_curve") return read_bool(v, q.standard_curve);
    if (key == "undetermined_cq") return read_float(v, q.undetermined_cq);
    if (key == "max_records") return read_unsigned(v, o.max_records, "usize");
    return Fault(fmt::format("unknown field `{}`", key));
}

} // namespace

const std::vector<std::string>& qpcr_option_names(bool with_max_records) {
    static const std::vector<std::string> kQuery = {"baseline_end",
                                                    "baseline_start",
                                                    "compute_cq",
                                                    "control_sample",
                                                    "cq_method",
                                                    "ddcq",
                                                    "reference_targets",
                                                    "run",
                                                    "sample",
                                                    "standard_curve",
                                                    "target",
                                                    "threshold",
                                                    "undetermined_cq",
                                                    "well"};
    static const std::vector<std::string> kAnalyze = [] {
        auto names = kQuery;
        names.emplace_back("max_records");
        std::sort(names.begin(), names.end());
        return names;
    }();
    return with_max_records ? kAnalyze : kQuery;
}

core::Result<QpcrOptions> read_qpcr_options(std::string_view kind, const cj::Object& options,
                                            bool with_max_records) {
    const auto& list = qpcr_option_names(with_max_records);
    const OptionNames names(list.begin(), list.end());
    TW_CHECK(check_option_names(kind, options, names));
    QpcrOptions out;
    for (const cj::Member& m : options) {
        auto step = read_member(out, m.key, m.value);
        if (!step)
            return core::fail(
                core::error::usage_error(fmt::format("`{}` options: {}", kind, step.error())));
    }
    return out;
}

} // namespace tarnwhistle::native::json
