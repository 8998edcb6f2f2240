#include "core/units/quantity.hpp"

#include <cmath>
#include <iterator>

namespace tarnwhistle::core::units {
namespace {

struct UnitCode {
    std::string_view spelling;
    std::string_view ucum;
};

// Reader spellings (µ is U+00B5 MICRO SIGN) and their UCUM codes; the first match wins.
constexpr UnitCode kUnits[] = {
    {"\u00B5m", "um"},
    {"nm", "nm"},
    {"mm", "mm"},
    {"m", "m"},
    {"\u00C5", "Ao"},
    {"s", "s"},
    {"ms", "ms"},
    {"\u00B5s", "us"},
    {"min", "min"},
    {"Hz", "Hz"},
    {"kHz", "kHz"},
    {"MHz", "MHz"},
    {"K", "K"},
    {"\u00B0C", "Cel"},
    {"\u00B5L", "uL"},
    {"nL", "nL"},
    {"kV", "kV"},
    {"V", "V"},
    {"ppm", "[ppm]"},
    {"m/z", "{m/z}"},
    {"V\u00B7s/cm\u00B2", "V.s/cm2"},
    {"OD", "{OD}"},
    {"RFU", "{RFU}"},
    {"RLU", "{RLU}"},
    {"%", "%"},
    {"cm\u207B\u00B9", "/cm"},
    {"1/cm", "/cm"},
    {"nm/min", "nm/min"},
    {"cm", "cm"},
    {"mL", "mL"},
    {"mL/min", "mL/min"},
    {"mM", "mmol/L"},
    {"\u00B5cal/s", "ucal/s"},
    {"rpm", "{rpm}"},
    {"mm/s", "mm/s"},
    {"G", "G"},
    {"mT", "mT"},
    {"GHz", "GHz"},
    {"mW", "mW"},
    {"dB", "dB"},
    {"ns", "ns"},
    {"\u00B0", "deg"},
    {"mA", "mA"},
    {"cm\u00B2", "cm2"},
    {"mg", "mg"},
    {"mV/s", "mV/s"},
    {"mA\u00B7h", "mA.h"},
    {"A\u00B7h", "A.h"},
    {"g", "g"},
    {"A\u00B7h/g", "A.h/g"},
    {"mW\u00B7h", "mW.h"},
    {"W\u00B7h", "W.h"},
    {"\u03A9", "Ohm"},
    {"\u00B5V", "uV"},
    {"N", "N"},
};
static_assert(std::size(kUnits) == 55);

} // namespace

JsonValue quantity_number(double value) {
    if (!std::isfinite(value)) return nullptr;
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return static_cast<std::int64_t>(value); // in range, so the cast is exact
    return value;
}

Quantity quantity(std::string_view unit, double value) {
    Quantity q;
    q.value = quantity_number(value);
    q.unit = std::string(unit);
    for (const UnitCode& entry : kUnits) {
        if (entry.spelling == unit) {
            q.ucum = std::string(entry.ucum);
            break;
        }
    }
    return q;
}

} // namespace tarnwhistle::core::units
