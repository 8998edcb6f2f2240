#pragma once
// One FCS data set as a table of the file summary: its columns and the `extra` facts the file
// states about it (layout, instrument, software, acquisition times, standard keywords, trigger,
// spillover, segments, writer platform and the writers' own keywords, grouped).

#include <optional>
#include <string>
#include <string_view>

#include "core/info.hpp"
#include "fcs/file.hpp"

namespace tarnwhistle::fcs::dataset {

core::TableInfo table_info(const file::FcsDataSet& data_set);

// The manufacturer a $CYT model name points to, from the models' well-known words.
std::optional<std::string> manufacturer_from_model(const file::FcsDataSet& data_set);

// The group a non-standard keyword is listed under in `vendor_keywords` (P1DISPLAY -> Pn,
// BD$TUBE -> BD, CST BASELINE DATE -> CST).
std::string vendor_keyword_group(std::string_view key);

} // namespace tarnwhistle::fcs::dataset
