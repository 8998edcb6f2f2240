#pragma once
// The ontology terms (PSI-MS, CHMO, OBI, FBbi) that experiments name, looked up by accession.

#include <optional>
#include <span>
#include <string_view>

#include "core/experiment_record.hpp"

namespace tarnwhistle::core::experiment {

struct TermRow {
    std::string_view id;
    std::string_view label;
};

// The 115 rows of the term table, in table order.
std::span<const TermRow> term_table();

// The term whose accession equals `accession` byte for byte (case-sensitive, no trimming).
std::optional<Term> ms_term(std::string_view accession);

} // namespace tarnwhistle::core::experiment
