#pragma once
// JSON forms of the records of the entries listing and of the integrity check.

#include "core/check.hpp"
#include "core/ls_entry.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

void write_ls_entry(Writer& w, const core::LsEntry& e);
void write_finding(Writer& w, const core::Finding& f);
// The report; `acquisition` and `assurance` close it when the report carries them.
void write_check_report(Writer& w, const core::CheckReport& r);

} // namespace tarnwhistle::native::json
