// The spellings and documentation texts of the request's enumerations and members.

#include "assay/request.hpp"

#include <array>

namespace tarnwhistle::assay::request {

namespace {

constexpr std::array kAnalysis = {
    EnumValue{"wells", "Per-well and per-replicate-group values: roles, blank subtraction, mean, "
                       "SD, CV %,\noutliers."},
    EnumValue{
        "curve",
        "Standard curve (linear, 4PL, 5PL) and back-calculated concentrations of every well."},
    EnumValue{"dose-response", "Dose-response per compound: IC50/EC50 with confidence interval, "
                               "Hill slope, top, bottom."},
    EnumValue{"kinetics",
              "Per-well kinetic metrics: max slope (Vmax), lag time, time to max, AUC."},
    EnumValue{"growth", "Per-well growth curves: growth rate, doubling time, lag, logistic fit."},
    EnumValue{"qc", "Assay quality from control wells: Z′, signal/background, signal/noise, CVs."},
};
constexpr std::array kReduce = {
    EnumValue{"first", "first time point"},
    EnumValue{"last", "last time point"},
    EnumValue{"max", "largest value"},
    EnumValue{"min", "smallest value"},
    EnumValue{"mean", "mean over all time points"},
    EnumValue{"max-slope", "largest slope over `window` points, per minute"},
    EnumValue{"mean-slope", "least-squares slope over all time points, per minute"},
    EnumValue{"auc", "area under the curve (value × s)"},
};
constexpr std::array kBlankMode = {
    EnumValue{"auto", "the mean of the blank wells when there are blanks"},
    EnumValue{"mean", "the mean of the blank wells (an error without blanks)"},
    EnumValue{"median", "the median of the blank wells (an error without blanks)"},
    EnumValue{"none", "nothing"},
};
constexpr std::array kOutlierRule = {
    EnumValue{"grubbs", "Grubbs' test, two-sided, at alpha = threshold (default 0.05), one "
                        "outlier per group of\nthree or more wells"},
    EnumValue{"mad", "modified z-score |0.6745 (x − median) / MAD| > threshold (default 3.5), "
                     "groups of five\nor more wells"},
    EnumValue{"none", "no outlier flagging"},
};
constexpr std::array kModel = {
    EnumValue{"linear", "y = slope · x + intercept."},
    EnumValue{"4pl", "Four-parameter logistic: y = d + (a − d) / (1 + (x/c)^b)."},
    EnumValue{"5pl", "Five-parameter logistic: y = d + (a − d) / (1 + (x/c)^b)^g."},
};
constexpr std::array kWeighting = {
    EnumValue{"none", "Every point weight 1 (ordinary least squares)."},
    EnumValue{"1/y", "w = 1/|y|."},
    EnumValue{"1/y2", "w = 1/y²."},
    EnumValue{"1/x", "w = 1/x (x > 0)."},
    EnumValue{"1/x2", "w = 1/x² (x > 0)."},
};
constexpr std::array kFitOn = {
    EnumValue{"replicates", "Every standard well (replicates as separate points)."},
    EnumValue{"means", "The mean of each standard level."},
};
constexpr std::array kNormalize = {
    EnumValue{"none", "the (blank-subtracted) signal"},
    EnumValue{"controls", "percent effect: 0 % = the negative control (vehicle) mean, 100 % = "
                          "the positive control\nmean"},
};

constexpr std::array kMembers = {
    MemberDoc{"analysis", "The analysis."},
    MemberDoc{"table", "Table (plate) index of the export (see `info` → `tables[]`). Default 0."},
    MemberDoc{"read", "Read to analyse: its 1-based number or its label (exact, else a unique "
                      "substring).\nDefault: the first measured (not calculated) read."},
    MemberDoc{"wavelength_nm", "For spectral reads: the wavelength (nm) to analyse."},
    MemberDoc{"reduce",
              "Kinetic reads in endpoint analyses: how a well's time course becomes one value."},
    MemberDoc{"layout", "Plate-layout file (CSV/TSV, plate-map grid or long form)."},
    MemberDoc{"layout_text", "Plate layout as CSV/TSV text (instead of, or on top of, `layout`)."},
    MemberDoc{"embedded_layout",
              "Use the layout the export embeds (Gen5 `Well ID`/`Conc/Dil`, SkanIt `Sample`, "
              "BMG\n`Content`/`Concentration`). Default true; a layout file or well flags "
              "override it well by\nwell."},
    MemberDoc{"blank_wells", "Wells to mark as blanks (`H1,H2`, `H1:H12`)."},
    MemberDoc{"positive_wells",
              "Wells to mark as positive controls (full effect / maximum signal)."},
    MemberDoc{"negative_wells", "Wells to mark as negative controls (no effect / vehicle)."},
    MemberDoc{"empty_wells", "Wells to ignore."},
    MemberDoc{"standards", "Standards as `WELLS=CONCENTRATION` items separated by `;` "
                           "(`A1,A2=100;B1:B2=50`)."},
    MemberDoc{"roles",
              "Role of wells by the name the layout gives them (their role text or sample name, "
              "as\nwritten or without a trailing index): `{\"DMSO\": \"negative\", \"STAU\": "
              "\"positive\"}`. For names\nthe layout cannot place (a vehicle is no effect in one "
              "assay and full signal in another)."},
    MemberDoc{"blank_subtraction", "Blank subtraction. Default `auto`."},
    MemberDoc{"outliers", "Outlier rule within replicate groups. Default `grubbs`."},
    MemberDoc{"outlier_threshold", "Outlier threshold: alpha (`grubbs`, default 0.05) or "
                                   "modified z-score cut-off (`mad`,\ndefault 3.5)."},
    MemberDoc{"exclude_outliers",
              "Leave flagged outliers out of means, fits and controls. Default false (flag only)."},
    MemberDoc{"model", "Curve model: `linear`, `4pl`, `5pl`. Default `4pl`."},
    MemberDoc{"weighting", "Fit weighting. Default `none`."},
    MemberDoc{"fit_on",
              "Standard curve: fit every replicate or the level means. Default `replicates`."},
    MemberDoc{"normalize", "Normalisation to the controls: the dose-response fit, and every "
                           "well's\n`percent_effect` in `wells`. Default `none`."},
    MemberDoc{"lloq", "Lower limit of quantification (overrides the recovery rule)."},
    MemberDoc{"uloq", "Upper limit of quantification (overrides the recovery rule)."},
    MemberDoc{"confidence", "Confidence level of intervals. Default 0.95."},
    MemberDoc{"window", "Kinetics and growth: points per sliding window. Default 5 (kinetics: "
                        "max slope; growth:\nthe log-scale window)."},
    MemberDoc{"growth_threshold", "Growth: values at or below this are left out of the "
                                  "log-scale fit. Default 5 % of each\nwell's maximum."},
    MemberDoc{"wells",
              "Kinetics and growth: only these wells (`A1:H6`). Default: every well with values."},
};

template <class E, std::size_t N>
std::string_view spelling_of(const std::array<EnumValue, N>& values, E v) {
    const auto i = static_cast<std::size_t>(v);
    return i < N ? values[i].spelling : std::string_view();
}

} // namespace

const EnumSpec& analysis_spec() {
    static const EnumSpec s{"Analysis", "The analysis to run.", kAnalysis};
    return s;
}
const EnumSpec& reduce_spec() {
    static const EnumSpec s{"Reduce",
                            "How a kinetic read becomes one value per well in the endpoint "
                            "analyses (wells, curve,\ndose-response, qc).",
                            kReduce};
    return s;
}
const EnumSpec& blank_mode_spec() {
    static const EnumSpec s{"BlankMode", "Blank subtraction.", kBlankMode};
    return s;
}
const EnumSpec& outlier_rule_spec() {
    static const EnumSpec s{"OutlierRule", "Outlier rule within a replicate group.", kOutlierRule};
    return s;
}
const EnumSpec& model_spec() {
    static const EnumSpec s{"Model", "A curve model.", kModel};
    return s;
}
const EnumSpec& weighting_spec() {
    static const EnumSpec s{
        "Weighting", "Weights of the least-squares fit, from the observed values.", kWeighting};
    return s;
}
const EnumSpec& fit_on_spec() {
    static const EnumSpec s{"FitOn", "What the standard curve is fitted to.", kFitOn};
    return s;
}
const EnumSpec& normalize_spec() {
    static const EnumSpec s{"Normalize", "Dose-response normalisation.", kNormalize};
    return s;
}

std::string_view spelling(Analysis v) {
    return spelling_of(kAnalysis, v);
}
std::string_view spelling(Reduce v) {
    return spelling_of(kReduce, v);
}
std::string_view spelling(BlankMode v) {
    return spelling_of(kBlankMode, v);
}
std::string_view spelling(OutlierRule v) {
    return spelling_of(kOutlierRule, v);
}
std::string_view spelling(fit::Model v) {
    return spelling_of(kModel, v);
}
std::string_view spelling(fit::Weighting v) {
    return spelling_of(kWeighting, v);
}
std::string_view spelling(FitOn v) {
    return spelling_of(kFitOn, v);
}
std::string_view spelling(Normalize v) {
    return spelling_of(kNormalize, v);
}

std::optional<std::size_t> find_spelling(const EnumSpec& spec, std::string_view text) {
    for (std::size_t i = 0; i < spec.values.size(); ++i)
        if (spec.values[i].spelling == text) return i;
    return std::nullopt;
}

std::string_view request_doc() {
    return "An assay-analysis request. Every field has a default; `analysis` picks what to "
           "compute.";
}

std::span<const MemberDoc> member_docs() {
    return kMembers;
}

} // namespace tarnwhistle::assay::request
