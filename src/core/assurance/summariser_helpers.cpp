#include "core/assurance/summariser_helpers.hpp"

#include <algorithm>

#include "core/assurance/features.hpp"
#include "core/vendor/value_text.hpp"

namespace tarnwhistle::core::assurance {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The first instrument record that has `member` set: images first, then spectra runs.
template <class Has> const InstrumentInfo* first_instrument(const FileInfo& info, Has has) {
    for (const ImageInfo& im : info.images)
        if (im.instrument && has(*im.instrument)) return &*im.instrument;
    for (const SpectraInfo& s : info.spectra)
        if (s.instrument && has(*s.instrument)) return &*s.instrument;
    return nullptr;
}

void add_texts(std::vector<std::string>& out, const ExtraMap& extra, std::string_view key) {
    auto it = extra.find(key);
    if (it == extra.end()) return;
    auto text = vendor::value_text(it->second);
    if (text && std::find(out.begin(), out.end(), *text) == out.end())
        out.push_back(std::move(*text));
}

} // namespace

void note_image_variants(VariantFeatures& features, const FileInfo& info) {
    if (info.format_version)
        push_variant_feature(features, VariantKind::FormatVersion, *info.format_version,
                             {OutputKind::Metadata, OutputKind::Pixels});
    for (const ImageInfo& im : info.images) {
        std::string label(pixel_type_name(im.pixel_type));
        if (im.samples_per_pixel > 1) {
            label += 'x'; // appended apart: GCC -O3 misreads "x" + to_string as overlapping copies
            label += std::to_string(im.samples_per_pixel);
        }
        push_entry(features, VariantKind::SampleLayout, std::move(label), OutputKind::Pixels);
    }
}

void note_writer_software(VariantFeatures& features, const FileInfo& info) {
    const InstrumentInfo* instrument =
        first_instrument(info, [](const InstrumentInfo&) { return true; });
    if (!instrument || !instrument->software) return;
    const std::string& software = *instrument->software;
    push_variant_feature(features, VariantKind::Writer, software);
    if (!instrument->software_version) return;
    if (auto parts = version_parts(*instrument->software_version, 2))
        push_entry(features, VariantKind::WriterVersion, software + " " + *parts, std::nullopt);
}

void note_instrument_model(VariantFeatures& features, const FileInfo& info) {
    const InstrumentInfo* instrument =
        first_instrument(info, [](const InstrumentInfo& i) { return i.model.has_value(); });
    if (instrument) push_variant_feature(features, VariantKind::Instrument, *instrument->model);
}

std::vector<std::string> extra_values(const FileInfo& info, std::string_view key) {
    std::vector<std::string> out;
    for (const ImageInfo& im : info.images)
        add_texts(out, im.extra, key);
    for (const TableInfo& t : info.tables)
        add_texts(out, t.extra, key);
    for (const SpectraInfo& s : info.spectra)
        add_texts(out, s.extra, key);
    for (const TraceInfo& t : info.traces)
        add_texts(out, t.extra, key);
    return out;
}

std::optional<std::string> version_parts(std::string_view text, std::size_t most) {
    const std::size_t first =
        static_cast<std::size_t>(std::find_if(text.begin(), text.end(), is_digit) - text.begin());
    if (first == text.size()) return std::nullopt;
    most = std::max<std::size_t>(most, 1);
    std::string_view rest = text.substr(first);
    std::string out;
    std::size_t parts = 0;
    while (parts < most) {
        const std::size_t cut = rest.find_first_of(".,");
        const std::string_view piece = rest.substr(0, cut);
        std::size_t digits = 0;
        while (digits < piece.size() && is_digit(piece[digits]))
            ++digits;
        if (digits == 0) break;
        std::string_view part = piece.substr(0, digits);
        while (part.size() > 1 && part.front() == '0')
            part.remove_prefix(1);
        if (!out.empty()) out += '.';
        out += part;
        ++parts;
        if (digits < piece.size() || cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

} // namespace tarnwhistle::core::assurance
