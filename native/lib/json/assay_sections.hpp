#pragma once
// The JSON text of the analysed sections of an assay answer: wells, replicate groups, blank,
// standard curve, compounds, kinetics, growth and quality.

#include "assay/report.hpp"
#include "core/json/writer.hpp"

namespace tarnwhistle::native::json {

void write_fit(core::json::Writer& w, const assay::FitReport& fit);
void write_well_stats(core::json::Writer& w, std::string_view key,
                      const assay::ControlStats& stats);
void write_blank(core::json::Writer& w, const assay::BlankSummary& blank);
void write_well_result(core::json::Writer& w, const assay::WellResult& well);
void write_group(core::json::Writer& w, const assay::GroupSummary& group);
void write_curve(core::json::Writer& w, const assay::StandardCurveResult& curve);
void write_compound(core::json::Writer& w, const assay::CompoundResult& compound);
void write_kinetics_row(core::json::Writer& w, const assay::KineticsRow& row);
void write_growth_row(core::json::Writer& w, const assay::GrowthRow& row);
void write_quality(core::json::Writer& w, const assay::QualityReport& quality);

} // namespace tarnwhistle::native::json
