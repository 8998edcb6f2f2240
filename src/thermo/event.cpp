#include "thermo/event.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tarnwhistle::thermo::event {
namespace {

constexpr std::uint32_t kMaxReactions = 64;
constexpr std::uint32_t kMaxScanRanges = 4096;
constexpr std::uint32_t kMaxCoefficients = 64;
constexpr std::uint32_t kMaxTrailing = 64;
constexpr std::uint32_t kMaxSegments = 10000;
constexpr std::uint32_t kMaxEventsPerSegment = 10000;

core::Result<std::uint32_t> read_count(bytes::RawCursor& c, std::uint32_t limit,
                                       std::string_view item) {
    const auto at = c.absolute();
    TW_TRY(n, c.read_u32());
    if (n > limit)
        return core::fail(
            bytes::corrupt(fmt::format("implausible {} count {} in a scan event", item, n), at));
    return n;
}

core::Result<std::vector<double>> read_doubles(bytes::RawCursor& c, std::uint32_t n) {
    std::vector<double> out;
    out.reserve(std::min<std::uint64_t>(n, c.remaining() / 8));
    for (std::uint32_t i = 0; i < n; ++i) {
        TW_TRY(v, c.read_f64());
        out.push_back(v);
    }
    return out;
}

} // namespace

std::uint32_t ScanEvent::ms_level() const {
    const auto b = byte(kMsOrder);
    return b && *b >= 1 && *b <= 16 ? *b : 0;
}

bool ScanEvent::is_msn() const {
    const auto b = byte(kMsOrder);
    return b && *b >= 2 && *b <= 16;
}

std::size_t preamble_length(std::uint32_t version) {
    if (version < 57) return 41;
    if (version < 62) return 80;
    if (version == 62) return 120;
    if (version < 66) return 128;
    return 136;
}

core::Result<ScanEvent> decode_scan_event(bytes::RawCursor& c, std::uint32_t version) {
    ScanEvent e;
    const auto start = c.absolute();
    const auto p = preamble_length(version);
    if (c.remaining() < p) return core::fail(bytes::past_end_error(start, p, c.remaining()));
    TW_TRY(pre, c.take(p));
    e.preamble.assign(pre.begin(), pre.end());

    TW_TRY(reactions, read_count(c, kMaxReactions, "reaction"));
    e.reactions.reserve(reactions);
    for (std::uint32_t i = 0; i < reactions; ++i) {
        Reaction r;
        TW_TRY(mz, c.read_f64());
        TW_TRY(width, c.read_f64());
        TW_TRY(energy, c.read_f64());
        TW_TRY(activation, c.read_u32());
        TW_TRY(flags, c.read_u32());
        r.precursor_mz = mz;
        r.isolation_width = width;
        r.collision_energy = energy;
        r.activation = activation;
        r.reaction_flags = flags;
        if (version >= 66) {
            for (double& x : r.reaction_extra) {
                TW_TRY(v, c.read_f64());
                x = v;
            }
        }
        e.reactions.push_back(r);
    }

    TW_TRY(ranges, read_count(c, kMaxScanRanges, "scan range"));
    e.scan_ranges.reserve(std::min<std::uint64_t>(ranges, c.remaining() / 16));
    for (std::uint32_t i = 0; i < ranges; ++i) {
        TW_TRY(lo, c.read_f64());
        TW_TRY(hi, c.read_f64());
        e.scan_ranges.emplace_back(lo, hi);
    }
    TW_TRY(coefficients, read_count(c, kMaxCoefficients, "coefficient"));
    TW_TRY(coeff_values, read_doubles(c, coefficients));
    e.coefficients = std::move(coeff_values);
    TW_TRY(trailing, read_count(c, kMaxTrailing, "trailing item"));
    TW_TRY(trailing_values, read_doubles(c, trailing));
    e.trailing_values = std::move(trailing_values);
    TW_TRY(code, c.read_u32());
    e.trailing_codes.push_back(code);
    if (version >= 66) {
        const auto at = c.pos();
        TW_TRY(name_length, c.read_u32());
        e.trailing_codes.push_back(name_length);
        TW_CHECK(c.seek(at));
        TW_TRY(name, c.read_text());
        e.name = std::move(name);
    }
    return e;
}

core::Result<MethodTable> read_method_table(bytes::RawCursor& c, std::uint32_t version) {
    MethodTable table;
    table.offset = c.absolute();
    const auto at = c.absolute();
    TW_TRY(segments, c.read_u32());
    if (segments > kMaxSegments)
        return core::fail(
            bytes::corrupt(fmt::format("implausible segment count {}", segments), at));
    for (std::uint32_t s = 0; s < segments; ++s) {
        const auto count_at = c.absolute();
        TW_TRY(events, c.read_u32());
        if (events > kMaxEventsPerSegment)
            return core::fail(
                bytes::corrupt(fmt::format("implausible event count {}", events), count_at));
        for (std::uint32_t i = 0; i < events; ++i) {
            TW_TRY(e, decode_scan_event(c, version));
            table.templates.push_back({s, i, std::make_shared<const ScanEvent>(std::move(e))});
        }
    }
    return table;
}

std::string format_fixed_half_up(double value, int decimals) {
    if (!std::isfinite(value)) return fmt::format("{:.{}f}", value, decimals);
    if (decimals < 0) decimals = 0;
    char buf[64];
    const double magnitude = std::fabs(value);
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    if (ec != std::errc()) return fmt::format("{:.{}f}", value, decimals);
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const auto e_at = text.find('e');
    std::string digits;
    for (char ch : text.substr(0, e_at))
        if (ch != '.') digits.push_back(ch);
    int exponent = 0;
    std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+' ? 1 : 0),
                    text.data() + text.size(), exponent);
    int integer_digits = 1;
    if (exponent >= 0) {
        integer_digits = exponent + 1;
    } else {
        digits.insert(0, static_cast<std::size_t>(-exponent), '0');
    }
    if (static_cast<int>(digits.size()) < integer_digits)
        digits.append(static_cast<std::size_t>(integer_digits) - digits.size(), '0');
    const std::size_t k = static_cast<std::size_t>(integer_digits + decimals);
    if (digits.size() > k) {
        const bool up = digits[k] >= '5';
        digits.resize(k);
        if (up) {
            std::size_t i = k;
            bool carry = true;
            while (carry && i > 0) {
                --i;
                if (digits[i] == '9') {
                    digits[i] = '0';
                } else {
                    ++digits[i];
                    carry = false;
                }
            }
            if (carry) {
                digits.insert(digits.begin(), '1');
                ++integer_digits;
            }
        }
    } else {
        digits.append(k - digits.size(), '0');
    }
    std::string out;
    if (value < 0) out.push_back('-');
    out.append(digits, 0, static_cast<std::size_t>(integer_digits));
    if (decimals > 0) {
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(integer_digits), std::string::npos);
    }
    return out;
}

namespace {

const char* word(std::optional<std::uint8_t> b, std::initializer_list<const char*> words) {
    if (!b || *b >= words.size()) return nullptr;
    return words.begin()[*b];
}

const char* activation_name(std::uint32_t code) {
    switch (code) {
    case 1:
        return "cid";
    case 9:
        return "etd";
    case 11:
        return "hcd";
    default:
        return nullptr;
    }
}

} // namespace

std::string compose_filter_text(const ScanEvent& e, int mass_decimals, bool tribrid_family) {
    std::vector<std::string> tokens;
    auto add = [&](const char* t) {
        if (t && *t) tokens.emplace_back(t);
    };
    add(word(e.byte(kMassAnalyzer),
             {"ITMS", "TQMS", "SQMS", "TOFMS", "FTMS", "Sector", "", "ASTMS"}));
    const auto b28 = e.byte(kBraceFirst), b30 = e.byte(kBraceSecond);
    if (b28 && b30 && *b28 != 255 && *b30 != 255)
        tokens.push_back(fmt::format("{{{},{}}} ", *b28, *b30));
    const auto pol = e.byte(kPolarity);
    tokens.emplace_back(pol && *pol == 1 ? "+" : pol && *pol == 0 ? "-" : "?");
    const auto data = e.byte(kScanData);
    if (data && *data == 0) tokens.emplace_back("c");
    if (data && *data == 1) tokens.emplace_back("p");
    add(word(e.byte(kIonization),
             {"EI", "CI", "FAB", "ESI", "APCI", "NSI", "TSP", "FD", "MALDI", "GD"}));
    const auto b8 = e.byte(kSourceFrag);
    if (b8 && *b8 == 0 && !e.trailing_values.empty() && std::isfinite(e.trailing_values[0]))
        tokens.push_back("sid=" + format_fixed_half_up(e.trailing_values[0], 2));
    const auto b122 = e.byte(kCompensationVoltage);
    if (b8 && b122 && *b122 == 0) {
        const std::size_t at = *b8 == 0 ? 1 : 0;
        if (at < e.trailing_values.size() && std::isfinite(e.trailing_values[at]))
            tokens.push_back("cv=" + format_fixed_half_up(e.trailing_values[at], 2));
    }
    const auto b40 = e.byte(kMassAnalyzer);
    if (b40 && *b40 == 0) {
        const auto b9 = e.byte(kIonTrapRate);
        if (b9 && *b9 == 0)
            tokens.emplace_back("t");
        else if (b9 && *b9 == 1 && tribrid_family)
            tokens.emplace_back("r");
    }
    if (const auto b = e.byte(kDependent); b && *b == 1) tokens.emplace_back("d");
    if (const auto b = e.byte(kSupplementalActivation); b && *b == 1) tokens.emplace_back("sa");
    const auto b7 = e.byte(kScanType);
    add(word(b7, {"Full", "Z", "SIM", "SRM", "CRM", "", "Q1MS", "Q3MS"}));
    if (const auto b = e.byte(kLockMass); b && *b == 0) tokens.emplace_back("lock");
    const auto b6 = e.byte(kMsOrder);
    const bool msn = b6 && *b6 >= 2 && *b6 <= 16;
    if (msn && e.reactions.size() > static_cast<std::size_t>(*b6 - 1)) tokens.emplace_back("msx");
    tokens.push_back(msn ? fmt::format("ms{}", *b6) : std::string("ms"));
    if (msn) {
        const bool srm = b7 && (*b7 == 3 || *b7 == 4);
        for (const auto& r : e.reactions) {
            const char* name = activation_name(r.activation);
            if (name && !srm)
                tokens.push_back(fmt::format("{}@{}{}",
                                             format_fixed_half_up(r.precursor_mz, mass_decimals),
                                             name, format_fixed_half_up(r.collision_energy, 2)));
            else
                tokens.push_back(format_fixed_half_up(r.precursor_mz, mass_decimals));
        }
    }
    std::string ranges = "[";
    for (std::size_t i = 0; i < e.scan_ranges.size(); ++i) {
        if (i) ranges += ", ";
        ranges += format_fixed_half_up(e.scan_ranges[i].first, mass_decimals);
        ranges += '-';
        ranges += format_fixed_half_up(e.scan_ranges[i].second, mass_decimals);
    }
    ranges += ']';
    tokens.push_back(std::move(ranges));
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i) out.push_back(' ');
        out += tokens[i];
    }
    return out;
}

bool is_tribrid_family(const std::string& model, const std::string& model_2) {
    std::string joined = model + " " + model_2;
    for (char& ch : joined)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (const char* w : {"fusion", "eclipse", "id-x", "iq-x", "ascend", "tribrid"})
        if (joined.find(w) != std::string::npos) return true;
    return false;
}

} // namespace tarnwhistle::thermo::event
