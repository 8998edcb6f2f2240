#pragma once
// Text conventions of the OME-XML documents we write: the event writer's layout, character
// filtering and escaping, number text, the final ASCII form, and the vocabularies that map free
// vendor words onto OME enumeration values.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/extra_map.hpp"
#include "core/info.hpp"
#include "core/pixel_type.hpp"
#include "core/xml/escape.hpp"

namespace tarnwhistle::ometiff::omexml {

// Attributes of a start or empty tag, in the order added, values already filtered and escaped.
class StartTag {
public:
    explicit StartTag(std::string_view name) : text_(name) {}
    void raw_attr(std::string_view name, std::string_view escaped_value);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Writes start, end and empty tags one per line, indented one space per open element; text keeps
// its element on one line.
class XmlWriter {
public:
    void declaration(std::string_view content);
    void start(const StartTag& tag);
    void empty(const StartTag& tag);
    void end(std::string_view name);
    void text(std::string_view escaped);
    std::string take() { return std::move(out_); }

private:
    void line_break();

    std::string out_{};
    std::size_t depth_ = 0;
    bool break_pending_ = false;
};

using core::xml::escape_attr;
using core::xml::escape_text;
using core::xml::strip_invalid_chars;

void push_text_attr(StartTag& tag, std::string_view name, std::string_view value);
void push_number_attr(StartTag& tag, std::string_view name, double value);
void push_uint_attr(StartTag& tag, std::string_view name, std::uint64_t value);
void push_int_attr(StartTag& tag, std::string_view name, std::int64_t value);

// Shortest round-trip decimal, positional, no exponent; integral values without a point.
std::string format_number(double value);

void write_text_element(XmlWriter& writer, std::string_view name, std::string_view text);

// Every character above U+007F as a decimal character reference; an error text names the first
// invalid UTF-8 sequence.
[[nodiscard]] bool ascii_with_char_refs(std::string_view utf8, std::string& out,
                                        std::string& error);

// ASCII letters and digits of the text, lower-cased.
std::string normalize_key(std::string_view text);

inline constexpr std::array<std::string_view, 17> EXPERIMENT_TYPES = {"FP",
                                                                      "FRET",
                                                                      "TimeLapse",
                                                                      "FourDPlus",
                                                                      "Screen",
                                                                      "Immunocytochemistry",
                                                                      "Immunofluorescence",
                                                                      "FISH",
                                                                      "Electrophysiology",
                                                                      "IonImaging",
                                                                      "Colocalization",
                                                                      "PGIDocumentation",
                                                                      "FluorescenceLifetime",
                                                                      "SpectralImaging",
                                                                      "Photobleaching",
                                                                      "SPIM",
                                                                      "Other"};

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> EXPERIMENTER_FIELDS =
    {{
        {"first_name", "FirstName"},
        {"middle_name", "MiddleName"},
        {"last_name", "LastName"},
        {"email", "Email"},
        {"institution", "Institution"},
        {"user_name", "UserName"},
    }};

inline constexpr std::array<std::string_view, 7> LASER_WORDS = {
    "laser", "confocal", "multiphoton", "multi-photon", "two-photon", "tirf", "sted"};

std::optional<std::string_view> experiment_type(std::string_view text);

std::vector<std::pair<std::string, std::string>>
first_text_values(const core::json::Object& object,
                  std::span<const std::pair<std::string_view, std::string_view>> fields);

std::string_view immersion_value(std::string_view text);
std::string_view medium_value(std::string_view text);
bool is_laser(std::optional<std::string_view> acquisition_mode);
std::optional<std::uint32_t> parse_color(std::string_view text);
std::string_view pixel_type_name(core::PixelType type);
std::optional<std::string> ome_timestamp(std::string_view text);
std::vector<std::pair<std::string, std::string>>
normalized_values(const core::ImageInfo& image, const std::optional<std::string>& timestamp);
const core::JsonValue* find_refractive_index(const core::ExtraMap& extra);

// Trims Unicode white space.
std::string_view trimmed(std::string_view text);

} // namespace tarnwhistle::ometiff::omexml
