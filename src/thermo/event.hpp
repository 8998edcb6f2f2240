#pragma once
// Scan events: how each scan was acquired (polarity, data kind, MS order, analyzer, precursor
// reactions, scan ranges, m/z conversion coefficients), the segment/event table of template
// events, and the one-line scan filter text composed from an event.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "thermo/bytes.hpp"

namespace tarnwhistle::thermo::event {

struct Reaction {
    double precursor_mz = 0;
    double isolation_width = 0; // m/z; the window is precursor ± half of it
    double collision_energy = 0;
    std::uint32_t activation = 0; // 1 CID, 9 ETD, 11 HCD
    std::uint32_t reaction_flags = 0;
    double reaction_extra[3] = {0, 0, 0}; // stored from version 66 on, not interpreted
};

// Preamble byte positions that are read.
enum PreambleByte : std::size_t {
    kPolarity = 4,      // 0 negative, 1 positive
    kScanData = 5,      // 0 centroid, 1 profile
    kMsOrder = 6,       // 1..16
    kScanType = 7,      // 0 Full, 1 Z, 2 SIM, 3 SRM, 4 CRM, 5 none, 6 Q1MS, 7 Q3MS
    kSourceFrag = 8,    // 0 on
    kIonTrapRate = 9,   // 0 "t", 1 "r"
    kDependent = 10,    // 1 dependent
    kIonization = 11,   // EI, CI, FAB, ESI, APCI, NSI, TSP, FD, MALDI, GD
    kBraceFirst = 28,   // 255 absent
    kBraceSecond = 30,  // 255 absent
    kMassAnalyzer = 40, // ITMS, TQMS, SQMS, TOFMS, FTMS, Sector, none, ASTMS
    kLockMass = 42,     // 0 on
    kSupplementalActivation = 120,
    kCompensationVoltage = 122, // 0 on
};

struct ScanEvent {
    std::vector<std::uint8_t> preamble;
    std::vector<Reaction> reactions;
    std::vector<std::pair<double, double>> scan_ranges;
    std::vector<double> coefficients;
    std::vector<double> trailing_values;
    std::vector<std::uint32_t> trailing_codes;
    std::string name;

    // The preamble byte, or nothing when the stored preamble is shorter.
    std::optional<std::uint8_t> byte(std::size_t at) const {
        if (at >= preamble.size()) return std::nullopt;
        return preamble[at];
    }
    // The MS level 1..16, else 0.
    std::uint32_t ms_level() const;
    // MS order 2..16 stated.
    bool is_msn() const;
};

using EventPtr = std::shared_ptr<const ScanEvent>;

struct EventTemplate {
    std::uint32_t segment = 0;      // 0-based
    std::uint32_t event_number = 0; // 0-based
    EventPtr event;
};

struct MethodTable {
    std::uint64_t offset = 0;
    std::vector<EventTemplate> templates; // segment by segment, events in order
};

// Preamble length of a file version.
std::size_t preamble_length(std::uint32_t version);

[[nodiscard]] core::Result<ScanEvent> decode_scan_event(bytes::RawCursor& cursor,
                                                        std::uint32_t version);
[[nodiscard]] core::Result<MethodTable> read_method_table(bytes::RawCursor& cursor,
                                                          std::uint32_t version);

// The number with `decimals` decimals, rounded half up on its shortest round-trip digits.
std::string format_fixed_half_up(double value, int decimals);

// The vendor-notation filter line of an event.
std::string compose_filter_text(const ScanEvent& event, int mass_decimals, bool tribrid_family);

// Whether the instrument texts name a Tribrid-family instrument.
bool is_tribrid_family(const std::string& model, const std::string& model_2);

} // namespace tarnwhistle::thermo::event
