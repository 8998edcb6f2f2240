#pragma once
// The plate-assay request: what to compute and how, every member with its default, and the
// spellings and documentation texts of its enumerations (the JSON names, the schema texts and the
// messages all come from here).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assay/fit.hpp"

namespace tarnwhistle::assay::request {

enum class Analysis : std::uint8_t { Wells, Curve, DoseResponse, Kinetics, Growth, Qc };
enum class Reduce : std::uint8_t { First, Last, Max, Min, Mean, MaxSlope, MeanSlope, Auc };
enum class BlankMode : std::uint8_t { Auto, Mean, Median, None };
enum class OutlierRule : std::uint8_t { Grubbs, Mad, None };
enum class FitOn : std::uint8_t { Replicates, Means };
enum class Normalize : std::uint8_t { None, Controls };

struct AssayRequest {
    Analysis analysis = Analysis::Wells;
    std::uint32_t table = 0;
    std::optional<std::string> read;
    std::optional<double> wavelength_nm;
    std::optional<Reduce> reduce;
    std::optional<std::string> layout; // path of a layout file
    std::optional<std::string> layout_text;
    bool embedded_layout = true;
    std::optional<std::string> blank_wells;
    std::optional<std::string> positive_wells;
    std::optional<std::string> negative_wells;
    std::optional<std::string> empty_wells;
    std::optional<std::string> standards;     // WELLS=CONCENTRATION items separated by ";"
    std::map<std::string, std::string> roles; // name → role text, in byte order of the name
    BlankMode blank_subtraction = BlankMode::Auto;
    OutlierRule outliers = OutlierRule::Grubbs;
    std::optional<double> outlier_threshold;
    bool exclude_outliers = false;
    std::optional<fit::Model> model;
    fit::Weighting weighting = fit::Weighting::None;
    FitOn fit_on = FitOn::Replicates;
    Normalize normalize = Normalize::None;
    std::optional<double> lloq;
    std::optional<double> uloq;
    double confidence = 0.95;
    std::optional<std::uint64_t> window;
    std::optional<double> growth_threshold;
    std::optional<std::string> wells;
};

// One enumeration: its short type name, its documentation and its values in order (a value's
// position is the enumerator's number).
struct EnumValue {
    std::string_view spelling;
    std::string_view doc;
};
struct EnumSpec {
    std::string_view name;
    std::string_view doc;
    std::span<const EnumValue> values;
};

const EnumSpec& analysis_spec();
const EnumSpec& reduce_spec();
const EnumSpec& blank_mode_spec();
const EnumSpec& outlier_rule_spec();
const EnumSpec& model_spec();
const EnumSpec& weighting_spec();
const EnumSpec& fit_on_spec();
const EnumSpec& normalize_spec();

// The spelling of a value.
std::string_view spelling(Analysis v);
std::string_view spelling(Reduce v);
std::string_view spelling(BlankMode v);
std::string_view spelling(OutlierRule v);
std::string_view spelling(fit::Model v);
std::string_view spelling(fit::Weighting v);
std::string_view spelling(FitOn v);
std::string_view spelling(Normalize v);

// The position of an exact spelling (no trimming, no case folding) among the values.
std::optional<std::size_t> find_spelling(const EnumSpec& spec, std::string_view text);

// The documentation of the record itself.
std::string_view request_doc();

// The members in record order (the JSON names), each with its documentation.
struct MemberDoc {
    std::string_view name;
    std::string_view doc;
};
std::span<const MemberDoc> member_docs();

} // namespace tarnwhistle::assay::request
