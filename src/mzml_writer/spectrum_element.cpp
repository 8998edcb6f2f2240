#include "mzml_writer/spectrum_element.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/parallel/join.hpp"
#include "core/parallel/parallel_map.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

std::string base_id(const core::Spectrum& s, NativeIdForm form) {
    switch (form) {
    case NativeIdForm::Stored:
        if (s.native_id) return *s.native_id;
        return fmt::format("scan={}", s.scan_number);
    case NativeIdForm::AgilentScanId:
        return fmt::format("scanId={}", s.scan_number);
    case NativeIdForm::Thermo:
        return fmt::format("controllerType=0 controllerNumber=1 scan={}", s.scan_number);
    case NativeIdForm::ScanNumber:
        break;
    }
    return fmt::format("scan={}", s.scan_number);
}

std::string unique_spectrum_id(std::string id, IdLedger* ids) {
    if (!ids) return id;
    auto [it, fresh] = ids->seen.try_emplace(id, 1);
    if (fresh) return id;
    // A suffixed form can itself be an id of the input: count on until a free one is found.
    while (true) {
        const auto candidate = fmt::format("{} duplicate={}", id, ++it->second);
        if (ids->seen.try_emplace(candidate, 1).second) {
            if (ids->renamed++ == 0) ids->first_renamed = id;
            return candidate;
        }
    }
}

struct FilterFacts {
    std::optional<std::string_view> first_word;
    bool srm = false;
    bool crm = false;
    bool has_at = false;
    std::string method;
    std::optional<double> energy;
    std::vector<std::pair<double, double>> windows;
};

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::optional<double> read_decimal(std::string_view text) {
    text = core::text::trim_white_space(text);
    if (text.empty()) return std::nullopt;
    return core::parse_double(text, core::NumberSyntax{true, true, false});
}

// Bytes of the white-space character that starts `text`, 0 when it starts with anything else.
std::size_t white_space_length(std::string_view text) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return core::text::is_white_space(b0) ? 1 : 0;
    std::size_t len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else {
        return 0;
    }
    if (text.size() < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    return core::text::is_white_space(cp) ? len : 0;
}

FilterFacts analyse_filter(std::string_view filter) {
    FilterFacts f;
    const auto words = filter_words(filter);
    if (!words.empty()) f.first_word = words.front();
    for (auto w : words)
        f.srm = f.srm || w == "SRM";
    if (!f.srm)
        for (auto w : words)
            f.crm = f.crm || w == "CRM";
    for (auto w : words) {
        const auto at = w.find('@');
        if (at == std::string_view::npos) continue;
        f.has_at = true;
        std::size_t i = at + 1;
        const auto method_start = i;
        while (i < w.size() && is_letter(w[i]))
            ++i;
        f.method = std::string(w.substr(method_start, i - method_start));
        const auto energy_start = i;
        while (i < w.size() && ((w[i] >= '0' && w[i] <= '9') || w[i] == '.'))
            ++i;
        const auto energy_text = w.substr(energy_start, i - energy_start);
        f.energy.reset();
        if (!energy_text.empty())
            if (auto v = core::parse_double(energy_text)) f.energy = *v;
    }
    const auto open = filter.find('[');
    if (open != std::string_view::npos) {
        auto inside = filter.substr(open + 1);
        inside = inside.substr(0, inside.find(']'));
        std::size_t start = 0;
        while (start <= inside.size()) {
            const auto comma = inside.find(',', start);
            const auto piece = inside.substr(
                start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            const auto dash = piece.find('-');
            if (dash != std::string_view::npos) {
                auto low = read_decimal(piece.substr(0, dash));
                auto high = read_decimal(piece.substr(dash + 1));
                if (low && high) f.windows.emplace_back(*low, *high);
            }
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    return f;
}

// Under IEEE totalOrder: the integer key that orders 32-bit floats as that relation does.
std::int32_t total_order_key(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

std::string method_term(const std::optional<std::string>& method) {
    if (!method) return cv_param("MS:1000044", "dissociation method", "");
    if (*method == "cid") return cv_param("MS:1000133", "collision-induced dissociation", "");
    if (*method == "hcd")
        return cv_param("MS:1000422", "beam-type collision-induced dissociation", "");
    if (*method == "etd") return cv_param("MS:1000598", "electron transfer dissociation", "");
    return cv_param("MS:1000044", "dissociation method", *method);
}

void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out.push_back('\n');
}

} // namespace

std::vector<std::string_view> filter_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (auto n = white_space_length(text.substr(i))) {
            i += n;
            continue;
        }
        const auto start = i;
        while (i < text.size() && white_space_length(text.substr(i)) == 0)
            ++i;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

core::Result<SpectrumBatch> read_spectrum_batch(const BatchSource& source, std::uint64_t first) {
    SpectrumBatch batch;
    std::uint64_t points = 0;
    std::uint64_t i = first;
    while (i <= source.last && batch.items.size() < kBatchSpectra && points < kBatchPoints) {
        const auto index = i++;
        if (source.skip && source.skip->contains(index)) continue;
        auto spectrum = source.dataset->read_spectrum(source.run, index, source.centroid);
        if (!spectrum) {
            if (spectrum.error().kind() == core::ErrorKind::Unsupported) {
                batch.refused.push_back({index, std::move(spectrum).error()});
                continue;
            }
            return core::fail(std::move(spectrum).error());
        }
        points += spectrum->mz.size();
        auto id = unique_spectrum_id(base_id(*spectrum, source.form), source.ids);
        batch.items.push_back({std::move(*spectrum), std::move(id)});
        if (i == 0) break; // the last index was the largest there is
    }
    batch.next_index = i;
    return batch;
}

core::Result<EncodedSpectrum> write_spectrum_element(const core::Spectrum& s,
                                                     std::uint64_t position, const std::string& id,
                                                     bool ic2_allowed) {
    if (s.mz.size() != s.intensity.size())
        return core::fail(core::error::corrupt_error(
            "mzml", fmt::format("spectrum {}: m/z array has {} values, intensity array {}",
                                position, s.mz.size(), s.intensity.size())));
    const std::size_t n = s.mz.size();
    std::vector<std::uint8_t> raw(n * 8 + n * 4);
    for (std::size_t k = 0; k < n; ++k) {
        const auto bits = std::bit_cast<std::uint64_t>(s.mz[k]);
        for (int b = 0; b < 8; ++b)
            raw[k * 8 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    for (std::size_t k = 0; k < n; ++k) {
        const auto bits = std::bit_cast<std::uint32_t>(s.intensity[k]);
        for (int b = 0; b < 4; ++b)
            raw[n * 8 + k * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    EncodedSpectrum out;
    out.digest = digest_of(raw);
    const std::span<const std::uint8_t> all(raw);
    TW_TRY(mz_z, zlib_compress(all.first(n * 8)));
    TW_TRY(in_z, zlib_compress(all.subspan(n * 8)));
    const auto mz_text = base64_encode(mz_z);
    const auto in_text = base64_encode(in_z);

    FilterFacts f;
    if (s.scan_filter) f = analyse_filter(*s.scan_filter);
    std::optional<std::string> method;
    if (f.has_at) {
        method = f.method;
    } else if (s.activation) {
        std::string lower = *s.activation;
        for (auto& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        method = std::move(lower);
    }
    const std::optional<double> energy = f.energy ? f.energy : s.collision_energy;
    const std::string polarity = std::string(core::polarity_name(s.polarity));

    std::string& t = out.text;
    t.reserve(2048 + mz_text.size() + in_text.size());
    line(t, 6,
         fmt::format(R"(<spectrum index="{}" id="{}" defaultArrayLength="{}">)", position,
                     escape_attribute(id), n));
    if (f.srm)
        line(t, 8, cv_param("MS:1000583", "SRM spectrum", ""));
    else if (f.crm)
        line(t, 8, cv_param("MS:1000581", "CRM spectrum", ""));
    else if (s.ms_level >= 2)
        line(t, 8, cv_param("MS:1000580", "MSn spectrum", ""));
    else
        line(t, 8, cv_param("MS:1000579", "MS1 spectrum", ""));
    line(t, 8, cv_param("MS:1000511", "ms level", std::to_string(s.ms_level)));
    if (polarity == "positive") line(t, 8, cv_param("MS:1000130", "positive scan", ""));
    if (polarity == "negative") line(t, 8, cv_param("MS:1000129", "negative scan", ""));
    line(t, 8,
         s.centroided ? cv_param("MS:1000127", "centroid spectrum", "")
                      : cv_param("MS:1000128", "profile spectrum", ""));
    if (n > 0) {
        std::size_t peak = 0;
        for (std::size_t k = 1; k < n; ++k)
            if (total_order_key(s.intensity[k]) >= total_order_key(s.intensity[peak])) peak = k;
        line(t, 8,
             cv_param_with_unit("MS:1000504", "base peak m/z", number_text(s.mz[peak]),
                                "MS:1000040", "m/z"));
        line(t, 8,
             cv_param_with_unit("MS:1000505", "base peak intensity",
                                number_text(static_cast<double>(s.intensity[peak])), "MS:1000131",
                                "number of detector counts"));
    }
    if (s.total_ion_current)
        line(t, 8, cv_param("MS:1000285", "total ion current", number_text(*s.total_ion_current)));
    if (n > 0) {
        line(t, 8,
             cv_param_with_unit("MS:1000528", "lowest observed m/z", number_text(s.mz[0]),
                                "MS:1000040", "m/z"));
        line(t, 8,
             cv_param_with_unit("MS:1000527", "highest observed m/z", number_text(s.mz[n - 1]),
                                "MS:1000040", "m/z"));
    }
    line(t, 8, R"(<scanList count="1">)");
    line(t, 10, cv_param("MS:1000795", "no combination", ""));
    line(t, 10,
         ic2_allowed && f.first_word == std::string_view("ITMS")
             ? R"(<scan instrumentConfigurationRef="IC2">)"
             : "<scan>");
    if (s.rt_s)
        line(t, 12,
             cv_param_with_unit("MS:1000016", "scan start time", number_text(*s.rt_s / 60),
                                "UO:0000031", "minute"));
    if (s.scan_filter) line(t, 12, cv_param("MS:1000512", "filter string", *s.scan_filter));
    if (!f.windows.empty()) {
        line(t, 12, fmt::format(R"(<scanWindowList count="{}">)", f.windows.size()));
        for (const auto& [low, high] : f.windows) {
            line(t, 14, "<scanWindow>");
            line(t, 16,
                 cv_param_with_unit("MS:1000501", "scan window lower limit", number_text(low),
                                    "MS:1000040", "m/z"));
            line(t, 16,
                 cv_param_with_unit("MS:1000500", "scan window upper limit", number_text(high),
                                    "MS:1000040", "m/z"));
            line(t, 14, "</scanWindow>");
        }
        line(t, 12, "</scanWindowList>");
    }
    line(t, 10, "</scan>");
    line(t, 8, "</scanList>");
    if (s.ms_level >= 2 && s.precursor_mz) {
        const auto mz = number_text(*s.precursor_mz);
        line(t, 8, R"(<precursorList count="1">)");
        line(t, 10, "<precursor>");
        line(t, 12, "<isolationWindow>");
        line(t, 14,
             cv_param_with_unit("MS:1000827", "isolation window target m/z", mz, "MS:1000040",
                                "m/z"));
        line(t, 12, "</isolationWindow>");
        line(t, 12, R"(<selectedIonList count="1">)");
        line(t, 14, "<selectedIon>");
        line(t, 16, cv_param_with_unit("MS:1000744", "selected ion m/z", mz, "MS:1000040", "m/z"));
        if (s.precursor_charge)
            line(t, 16,
                 cv_param("MS:1000041", "charge state", std::to_string(*s.precursor_charge)));
        line(t, 14, "</selectedIon>");
        line(t, 12, "</selectedIonList>");
        line(t, 12, "<activation>");
        line(t, 14, method_term(method));
        if (energy)
            line(t, 14,
                 cv_param_with_unit("MS:1000045", "collision energy", number_text(*energy),
                                    "UO:0000266", "electronvolt"));
        line(t, 12, "</activation>");
        line(t, 10, "</precursor>");
        line(t, 8, "</precursorList>");
    }
    line(t, 8, R"(<binaryDataArrayList count="2">)");
    const struct {
        const std::string& text;
        const char* type;
        std::string kind;
    } arrays[] = {
        {mz_text, R"(<cvParam cvRef="MS" accession="MS:1000523" name="64-bit float" value=""/>)",
         cv_param_with_unit("MS:1000514", "m/z array", "", "MS:1000040", "m/z")},
        {in_text, R"(<cvParam cvRef="MS" accession="MS:1000521" name="32-bit float" value=""/>)",
         cv_param_with_unit("MS:1000515", "intensity array", "", "MS:1000131",
                            "number of detector counts")},
    };
    for (const auto& a : arrays) {
        line(t, 10, fmt::format(R"(<binaryDataArray encodedLength="{}">)", a.text.size()));
        line(t, 12, a.type);
        line(t, 12, cv_param("MS:1000574", "zlib compression", ""));
        line(t, 12, a.kind);
        t.append(12, ' ');
        t += "<binary>";
        t += a.text;
        t += "</binary>\n";
        line(t, 10, "</binaryDataArray>");
    }
    line(t, 8, "</binaryDataArrayList>");
    line(t, 6, "</spectrum>");
    return out;
}

EncodedBatch encode_batch(const SpectrumBatch& current, const BatchSource& source,
                          std::uint64_t written_before, bool ic2_allowed) {
    auto [encoded, next] = core::parallel::join(
        [&] {
            return core::parallel::parallel_map(current.items.size(), [&](std::size_t k) {
                const auto& item = current.items[k];
                return write_spectrum_element(item.spectrum, written_before + k, item.id,
                                              ic2_allowed);
            });
        },
        [&] { return read_spectrum_batch(source, current.next_index); });
    return EncodedBatch{std::move(encoded), std::move(next)};
}

} // namespace tarnwhistle::mzml_writer
