#pragma once
// ACAML documents of OpenLab CDS: the result document of a result package (.rx member
// "Base/InjectionACAML") with the vendor's integrated peaks per result signal, and the lookups
// that sequence files (.acaml) share with it. Quantities are attributes (val, unit); times are
// converted to minutes from the units min, h, s and ms.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/source/fs.hpp"
#include "core/xml/document.hpp"

namespace tarnwhistle::chrom {

struct AcamlPeak {
    std::string id{};
    double rt_min = 0;
    std::optional<double> area{};
    std::optional<std::string> area_unit{};
    std::optional<double> height{};
    std::optional<std::string> height_unit{};
    std::optional<double> area_percent{}, height_percent{}, symmetry{};
    std::optional<double> start_min{}, end_min{}, width_base_min{};
    std::optional<double> baseline_start{}, baseline_end{}, baseline_at_rt{};
    std::optional<std::string> peak_type{}, baseline_code{}, baseline_model{};
    std::optional<std::string> compound{}, compound_type{};
    std::optional<double> expected_rt_min{};
};

struct AcamlSignalResult {
    std::string signal_id{};
    std::vector<AcamlPeak> peaks{};
};

struct AcamlDocument {
    std::vector<AcamlSignalResult> signal_results{};
    std::optional<std::string> injection_id{}, processing_method{}, processing_method_version{},
        quantitation{}, software{}, integrator{}, processing_state{}, processed_at{};
};

struct AcamlSignal {
    std::string id{};
    std::optional<std::string> name{}, description{}, type{}, trace_id{}, detector_name{},
        instrument_module_id{};
};

namespace openlab_dataset {

struct Quantity {
    std::optional<double> value{};
    std::optional<std::string> unit{};
};

// The val and unit attributes of the first element named `name` in the subtree of `element`.
Quantity quantity(core::xml::Node element, std::string_view name);
// That quantity as minutes; none without a value or in an unknown unit.
std::optional<double> minutes(core::xml::Node element, std::string_view name);
// "{Name} {Version}" of the first AgilentApp element, or whichever of the two exists.
std::optional<std::string> agilent_app(core::xml::Node element);
// The signal descriptors of the element's Signal children.
std::vector<AcamlSignal> acaml_signals(core::xml::Node element);
// The id attributes of the element's Peak_ID children that have one.
std::vector<std::string> peak_ids(core::xml::Node element);
// The result document, or the failure text.
tl::expected<AcamlDocument, std::string> parse_acaml(std::string_view text);
// The paths of a listing's .acaml files that are not directories, in listing order.
std::vector<std::string> acaml_files(const core::Fs& fs,
                                     const std::vector<core::DirEntry>& listing);

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
