#pragma once
// Well roles: the seven roles, the words and names that people write for them, the role map of a
// request, the role every measured well resolves to, and the warnings about names that read as
// roles but are none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assay/model.hpp"

namespace tarnwhistle::assay {

namespace roles {

// The role that a role word names ("blank", "std", "+", "DMSO", "n/a" …), or none.
std::optional<Role> role_word(std::string_view text);
// The role guessed from a sample or well name ("STD 3" standard, "Blank B1" blank …); never none.
Role role_from_name(std::string_view text);
// "blank", "standard", "sample", "positive", "negative", "control", "empty"; "unassigned" for none.
std::string_view role_name(std::optional<Role> role);

// The names of the wells, the first six joined by ", " and "…" after them when there are more.
std::string short_well_list(const std::vector<WellKey>& wells);
// The --role argument for a name: "{name}={word}", in single quotes when the name holds white
// space.
std::string role_option(std::string_view name, std::string_view word);

// One accepted entry of the role map: a normalised name and its role.
struct RoleMapEntry {
    std::string key;
    Role role;
};
struct RoleMapOutcome {
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};
// Sets the role of every layout well whose role text or sample (as written, else without its
// trailing index) matches an entry; a note per entry that matched, a warning per entry that did
// not.
RoleMapOutcome apply_role_map(PlateLayout& layout, const std::vector<RoleMapEntry>& entries);

// One record per data well (ordered by row, then column), with its layout record and resolved
// role.
std::vector<AssayWell> resolve_well_roles(const std::vector<WellKey>& data_wells,
                                          const PlateLayout& layout);

// Warnings about layout role texts that are no role words and about controls of unknown sign.
std::vector<std::string> role_warnings(const std::vector<AssayWell>& wells);

} // namespace roles
} // namespace tarnwhistle::assay
