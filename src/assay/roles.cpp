// The role vocabulary: role words, the name rule and the printed role names.

#include "assay/roles.hpp"

#include <algorithm>
#include <array>

#include "assay/layout.hpp"

namespace tarnwhistle::assay::roles {

namespace {

struct RoleWords {
    Role role;
    std::initializer_list<std::string_view> keys;
};

const std::array<RoleWords, 7>& role_words() {
    static const std::array<RoleWords, 7> table = {{
        {Role::Blank,
         {"bl", "bg", "blk", "bkg", "bkgd", "blank", "blanks", "buffer", "nocell", "nocells",
          "cellfree", "mediaonly", "bufferonly", "background", "mediumonly", "reagentblank"}},
        {Role::Standard,
         {"s", "std", "cal", "stds", "calib", "standard", "stdcurve", "standards", "calibrator",
          "calibrators", "standardcurve"}},
        {Role::Sample,
         {"u", "x", "un", "spl", "unk", "smp", "test", "dose", "sample", "samples", "unknown",
          "compound", "treatment"}},
        {Role::Positive,
         {"+", "pc", "hc", "pos", "max", "high", "pctrl", "posctl", "poscon", "posctrl", "maximum",
          "positive", "maxsignal", "poscontrol", "highsignal", "highcontrol", "positivectrl",
          "positivecontrol"}},
        {Role::Negative,
         {"-", "nc", "lc", "neg", "min", "low", "nctrl", "negctl", "negcon", "negctrl", "minimum",
          "negative", "minsignal", "lowsignal", "negcontrol", "lowcontrol", "negativectrl",
          "negativecontrol"}},
        {Role::Control,
         {"qc", "ctl", "ctrl", "dmso", "control", "vehicle", "solvent", "controls", "untreated",
          "dmsocontrol", "vehiclecontrol", "solventcontrol"}},
        {Role::Empty, {"", "na", "n/a", "none", "empty", "unused"}},
    }};
    return table;
}

bool begins(std::string_view k, std::string_view prefix) {
    return k.starts_with(prefix);
}

// k is the prefix followed only by digits and colons (possibly nothing).
bool indexed(std::string_view k, std::string_view prefix) {
    if (!k.starts_with(prefix)) return false;
    const std::string_view rest = k.substr(prefix.size());
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ':'; });
}

bool indexed_any(std::string_view k, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return indexed(k, p); });
}
bool begins_any(std::string_view k, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return begins(k, p); });
}

// The rules that a one-character key may still meet, and the fallbacks.
Role late_rules(std::string_view k) {
    if (indexed_any(k, {"poscon", "posctrl", "posctl"}) || begins(k, "poscontrol"))
        return Role::Positive;
    if (begins(k, "negative")) return Role::Negative;
    if (indexed_any(k, {"neg", "nc", "negcon", "negctrl", "negctl"}) || begins(k, "negcontrol"))
        return Role::Negative;
    if (begins(k, "control")) return Role::Control;
    if (indexed_any(k, {"ctl", "ctrl"})) return Role::Control;
    if (begins_any(k, {"vehicle", "dmso", "untreated"})) return Role::Control;
    if (k == "-" || k == "na" || k == "none" || k == "empty" || k == "unused") return Role::Empty;
    return Role::Sample;
}

} // namespace

std::optional<Role> role_word(std::string_view text) {
    const std::string k = layout::normalize_key(text);
    if (k.size() > 15) return std::nullopt;
    for (const RoleWords& words : role_words())
        if (std::find(words.keys.begin(), words.keys.end(), k) != words.keys.end())
            return words.role;
    return std::nullopt;
}

Role role_from_name(std::string_view text) {
    const std::string k = layout::normalize_key(text);
    if (k.empty()) return Role::Empty;
    if (k.size() == 1) return late_rules(k);
    if (begins(k, "blank") || indexed_any(k, {"blk", "bl"}) || begins(k, "buffer"))
        return Role::Blank;
    if (begins(k, "standard") || indexed(k, "std") || begins(k, "calibrator") ||
        indexed_any(k, {"cal", "s"}))
        return Role::Standard;
    if (begins_any(k, {"nocell", "background", "mediumonly"})) return Role::Blank;
    if (begins(k, "positive") || indexed_any(k, {"pos", "pc"})) return Role::Positive;
    return late_rules(k);
}

std::string_view role_name(std::optional<Role> role) {
    if (!role) return "unassigned";
    switch (*role) {
    case Role::Blank:
        return "blank";
    case Role::Standard:
        return "standard";
    case Role::Sample:
        return "sample";
    case Role::Positive:
        return "positive";
    case Role::Negative:
        return "negative";
    case Role::Control:
        return "control";
    case Role::Empty:
        return "empty";
    }
    return "unassigned";
}

} // namespace tarnwhistle::assay::roles
