#include "core/experiment/imaging_technique.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "core/experiment/terms.hpp"
#include "core/text/ascii.hpp"

namespace tarnwhistle::core::experiment {
namespace {

constexpr ImagingTechnique kLight{"FBbi:00000345", "light microscopy"};
constexpr ImagingTechnique kBrightfield{"FBbi:00000243", "brightfield"};
constexpr ImagingTechnique kDic{"FBbi:00000245", "DIC"};
constexpr ImagingTechnique kPhase{"FBbi:00000247", "phase contrast"};
constexpr ImagingTechnique kFluorescence{"FBbi:00000246", "fluorescence"};
constexpr ImagingTechnique kTirf{"FBbi:00000617", "TIRF fluorescence"};
constexpr ImagingTechnique kLightSheet{"FBbi:00000369", "light-sheet fluorescence"};
constexpr ImagingTechnique kConfocal{"FBbi:00000251", "confocal fluorescence"};
constexpr ImagingTechnique kMultiphoton{"FBbi:00000255", "multiphoton fluorescence"};
constexpr ImagingTechnique kSpinningDisk{"FBbi:00000253", "spinning-disk confocal fluorescence"};
constexpr ImagingTechnique kLifetime{"FBbi:00000368", "fluorescence lifetime imaging"};
constexpr ImagingTechnique kElectron{"FBbi:00000256", "electron microscopy"};
constexpr ImagingTechnique kTem{"FBbi:00000258", "transmission electron microscopy"};
constexpr ImagingTechnique kStem{"FBbi:00000380", "scanning transmission electron microscopy"};

constexpr std::string_view kDyeWords[] = {
    "dapi",     "hoechst",  "gfp",      "rfp",   "yfp", "cfp", "bfp", "mcherry",
    "tdtomato", "fitc",     "tritc",    "cy2",   "cy3", "cy5", "cy7", "alexa",
    "texas",    "mcitrine", "mscarlet", "venus", "dio", "dii",
};

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [text](std::string_view n) { return contains(text, n); });
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `word` occurs with no ASCII letter right before or after it: "stem" in "HAADF STEM" or
// "stem_1", not in "system"; "tem" in "TEM mode", not in "item" or "temperature".
bool contains_word(std::string_view text, std::string_view word) {
    for (auto pos = text.find(word); pos != std::string_view::npos;
         pos = text.find(word, pos + 1)) {
        const bool before = pos == 0 || !is_ascii_letter(text[pos - 1]);
        const std::size_t end = pos + word.size();
        const bool after = end == text.size() || !is_ascii_letter(text[end]);
        if (before && after) return true;
    }
    return false;
}

ImagingTechnique electron_technique(const ImageInfo& image) {
    std::string joined;
    const auto add = [&joined](std::string_view t) {
        if (!joined.empty()) joined += ' ';
        joined += t;
    };
    if (auto it = image.extra.find("mode"); it != image.extra.end())
        if (const std::string* s = it->second.as_string()) add(*s);
    if (image.instrument && image.instrument->detector) add(*image.instrument->detector);
    if (image.name) add(*image.name);
    const std::string t = text::to_ascii_lower(joined);
    if (contains_word(t, "stem") || contains_any(t, {"haadf", "df4", "bf-s"})) return kStem;
    if (contains_word(t, "tem")) return kTem;
    return kElectron;
}

} // namespace

ImagingTechnique imaging_technique(std::string_view family, const ImageInfo& image) {
    if (family == "electron-microscopy") return electron_technique(image);

    std::string modes;
    std::vector<std::string> names;
    for (const ChannelInfo& c : image.channels) {
        if (c.acquisition_mode) {
            if (!modes.empty()) modes += ' ';
            modes += *c.acquisition_mode;
        }
        if (c.name) names.push_back(text::to_ascii_lower(*c.name));
    }
    modes = text::to_ascii_lower(modes);

    if (image.samples_per_pixel >= 3) return kBrightfield;
    if (!names.empty()) {
        const auto all = [&names](auto test) {
            return std::all_of(names.begin(), names.end(), test);
        };
        if (all([](const std::string& n) {
                return contains_any(n, {"bright", "tl ", "transmitted"});
            }))
            return kBrightfield;
        if (all([](const std::string& n) { return contains(n, "dic"); })) return kDic;
        if (all([](const std::string& n) {
                return contains_any(n, {"phase", "ph3", "ph2", "ph1"});
            }))
            return kPhase;
    }
    const bool fluorescence =
        std::any_of(image.channels.begin(), image.channels.end(),
                    [](const ChannelInfo& c) {
                        return c.fluorophore || c.excitation_nm || c.emission_nm;
                    }) ||
        contains(modes, "fluor") ||
        std::any_of(names.begin(), names.end(), [](const std::string& n) {
            return std::any_of(std::begin(kDyeWords), std::end(kDyeWords),
                               [&n](std::string_view dye) { return contains(n, dye); });
        });

    if (image.extra.find("flim") != image.extra.end()) return kLifetime;
    if (contains(modes, "spinning")) return kSpinningDisk;
    if (contains_any(modes, {"multiphoton", "two-photon", "2-photon", "multi-photon"}))
        return kMultiphoton;
    if (contains_any(modes, {"confocal", "laser scanning", "laserscanning"})) return kConfocal;
    if (contains_any(modes, {"light sheet", "lightsheet", "spim"})) return kLightSheet;
    if (contains_any(modes, {"tirf", "total internal"})) return kTirf;
    if (fluorescence) return kFluorescence;
    if (contains_any(modes, {"dic", "differential interference"})) return kDic;
    if (contains(modes, "phase")) return kPhase;
    if (contains_any(modes, {"bright", "transmitted"})) return kBrightfield;
    return kLight;
}

std::vector<Term> image_terms(std::string_view family, const ImageInfo& image) {
    std::vector<Term> terms;
    if (family == "microscopy" && image.size_t >= 2)
        if (auto term = ms_term("FBbi:00000249")) terms.push_back(std::move(*term));
    return terms;
}

} // namespace tarnwhistle::core::experiment
