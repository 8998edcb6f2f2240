#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/text/unicode_case.hpp"
#include "core/text/white_space.hpp"
#include "ops/explain.hpp"
#include "ops/explain_text.hpp"

namespace tarnwhistle::ops::explain {

namespace {

using core::PixelType;

unsigned bits_of(PixelType t) {
    switch (t) {
    case PixelType::Int8:
    case PixelType::Uint8:
        return 8;
    case PixelType::Int16:
    case PixelType::Uint16:
        return 16;
    case PixelType::Int32:
    case PixelType::Uint32:
    case PixelType::Float:
        return 32;
    case PixelType::Double:
    case PixelType::Int64:
    case PixelType::Uint64:
    case PixelType::Complex:
        return 64;
    case PixelType::DoubleComplex:
        return 128;
    }
    return 8;
}

std::string sample_text(PixelType t) {
    const unsigned bits = bits_of(t);
    switch (t) {
    case PixelType::Int8:
    case PixelType::Int16:
    case PixelType::Int32:
    case PixelType::Int64:
        return fmt::format("signed {}-bit integers", bits);
    case PixelType::Uint8:
        return "8-bit values (0 to 255)";
    case PixelType::Uint16:
        return "16-bit values (0 to 65535)";
    case PixelType::Uint32:
        return "32-bit unsigned integers";
    case PixelType::Uint64:
        return "64-bit unsigned integers";
    case PixelType::Float:
    case PixelType::Double:
        return fmt::format("{}-bit floating-point values", bits);
    case PixelType::Complex:
    case PixelType::DoubleComplex:
        return fmt::format("complex numbers ({}-bit real and imaginary parts; statistics and "
                           "previews use the amplitude)",
                           bits / 2);
    }
    return {};
}

// A JSON number held as a non-negative integer.
std::optional<std::uint64_t> integer(const core::ExtraMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    if (it == extra.end()) return std::nullopt;
    std::uint64_t n = 0;
    if (it->second.as_uint() || (it->second.as_int() && *it->second.as_int() >= 0)) {
        if (it->second.get_u64(n)) return n;
    }
    return std::nullopt;
}

std::string extent(double um) {
    if (um >= 1000) return format_number(um / 1000) + " mm";
    return format_length_um(um);
}

bool same_geometry(const core::ImageInfo& a, const core::ImageInfo& b) {
    return a.size_x == b.size_x && a.size_y == b.size_y && a.size_z == b.size_z &&
           a.size_c == b.size_c && a.size_t == b.size_t &&
           a.samples_per_pixel == b.samples_per_pixel && a.pixel_type == b.pixel_type;
}

std::string image_sentence(const core::ImageInfo& im, bool only_image) {
    std::string s = only_image ? std::string("The image is ")
                               : fmt::format("Image {}{}: ", im.index,
                                             im.name ? fmt::format(" (\u201c{}\u201d)", *im.name)
                                                     : std::string());
    s += fmt::format("{} \u00d7 {} pixels", im.size_x, im.size_y);
    if (const auto x = im.physical_size.x) {
        const double y = im.physical_size.y.value_or(*x);
        s += fmt::format(", a field of view of {} \u00d7 {} at {} per pixel",
                         extent(im.size_x * *x), extent(im.size_y * y), format_length_um(*x));
    }
    if (im.size_z > 1) {
        s += fmt::format("; {} focal planes", im.size_z);
        if (const auto z = im.physical_size.z)
            s += fmt::format(" {} apart (a depth of {})", format_length_um(*z),
                             extent(*z * (im.size_z - 1)));
    }
    if (im.size_t > 1) {
        s += fmt::format("; {} time points", im.size_t);
        if (im.time_increment_s && *im.time_increment_s > 0)
            s += " every " + format_duration(*im.time_increment_s);
    }
    if (im.samples_per_pixel <= 2 && im.size_c > 1) s += fmt::format("; {} channels", im.size_c);
    std::string depth;
    std::optional<std::uint64_t> n;
    if (im.extra.find("bits_significant") != im.extra.end())
        n = integer(im.extra, "bits_significant");
    else
        n = integer(im.extra, "component_bit_count");
    if (n && *n > 0 && *n < bits_of(im.pixel_type))
        depth = fmt::format(", of which the camera filled {} bits", *n);
    if (im.samples_per_pixel <= 2)
        s += fmt::format("; pixels are {}{}", sample_text(im.pixel_type), depth);
    else
        s += fmt::format("; red, green and blue {} per pixel{}", sample_text(im.pixel_type), depth);
    s += fmt::format("; {} in total.", count_noun(im.plane_count, "plane"));
    return s;
}

std::string colour_word(double w) {
    if (w < 400) return "ultraviolet";
    if (w < 450) return "violet";
    if (w < 495) return "blue";
    if (w < 570) return "green";
    if (w < 590) return "yellow";
    if (w < 620) return "orange";
    if (w < 700) return "red";
    if (w < 780) return "far red";
    return "near infrared";
}

std::string display_colour(const std::string& c) {
    std::string up = c;
    for (char& ch : up)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"#FF0000", "red"},     {"#00FF00", "green"},
        {"#0000FF", "blue"},    {"#FFFFFF", "white (grey scale)"},
        {"#FF00FF", "magenta"}, {"#00FFFF", "cyan"},
        {"#FFFF00", "yellow"},  {"#FF8000", "orange"},
        {"#FFA500", "orange"}};
    for (const auto& [code, name] : kNames)
        if (up == code) return std::string(name);
    return c;
}

bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool same_channel(const core::ChannelInfo& a, const core::ChannelInfo& b) {
    const auto pair_eq = [](const auto& x, const auto& y) {
        return x.has_value() == y.has_value() &&
               (!x || (x->first == y->first && x->second == y->second));
    };
    return a.index == b.index && a.name == b.name && a.fluorophore == b.fluorophore &&
           same_number(a.excitation_nm, b.excitation_nm) &&
           same_number(a.emission_nm, b.emission_nm) &&
           pair_eq(a.emission_range_nm, b.emission_range_nm) &&
           same_number(a.emission_band_start_nm, b.emission_band_start_nm) &&
           same_number(a.emission_band_end_nm, b.emission_band_end_nm) &&
           same_number(a.emission_band_center_nm, b.emission_band_center_nm) &&
           a.color == b.color && a.acquisition_mode == b.acquisition_mode &&
           same_number(a.exposure_ms, b.exposure_ms);
}

bool same_channels(const std::vector<core::ChannelInfo>& a,
                   const std::vector<core::ChannelInfo>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_channel(a[i], b[i])) return false;
    return true;
}

std::string channel_paragraph(const core::ImageInfo& im, bool one_image) {
    const std::string heading =
        one_image ? std::string("Channels: ") : fmt::format("Channels of image {}: ", im.index);
    if (im.samples_per_pixel >= 3) {
        std::vector<std::string> modes;
        for (const auto& c : im.channels)
            if (c.acquisition_mode &&
                std::find(modes.begin(), modes.end(), *c.acquisition_mode) == modes.end())
                modes.push_back(*c.acquisition_mode);
        const std::string acquired = modes.empty() ? "" : ", acquired as " + join(modes, ", ");
        return fmt::format(
            "{}each pixel holds red, green and blue values, as a colour camera records "
            "them (typical of brightfield, stained tissue or slide scans){}; there are "
            "no fluorescence wavelengths to report.",
            heading, acquired);
    }
    if (im.channels.empty()) return {};
    std::vector<std::string> texts;
    bool any_optics = false;
    for (const auto& c : im.channels) {
        std::string t = std::to_string(c.index);
        if (c.name) t += fmt::format(" \u201c{}\u201d", *c.name);
        std::vector<std::string> d;
        if (c.fluorophore) d.push_back(*c.fluorophore);
        if (c.excitation_nm)
            d.push_back(fmt::format("excited at {} nm", whole_number(*c.excitation_nm)));
        if (c.emission_nm)
            d.push_back(fmt::format("{} light at {} nm", colour_word(*c.emission_nm),
                                    whole_number(*c.emission_nm)));
        else if (c.emission_range_nm)
            d.push_back(fmt::format(
                "{} light detected at {}\u2013{} nm",
                colour_word((c.emission_range_nm->first + c.emission_range_nm->second) / 2),
                whole_number(c.emission_range_nm->first),
                whole_number(c.emission_range_nm->second)));
        if (c.acquisition_mode) d.push_back(*c.acquisition_mode);
        if (c.exposure_ms) d.push_back(format_duration(*c.exposure_ms / 1000) + " exposure");
        if (c.color) d.push_back("shown in " + display_colour(*c.color));
        any_optics =
            any_optics || c.fluorophore || c.excitation_nm || c.emission_nm || c.emission_range_nm;
        if (!d.empty()) t += " (" + join(d, ", ") + ")";
        texts.push_back(std::move(t));
    }
    std::string p = heading + join(texts, "; ") + ".";
    if (!any_optics) p += " No dyes or wavelengths are recorded.";
    return p;
}

std::string immersion_word(std::string_view text) {
    std::string w(core::text::trim_white_space(text));
    for (char& c : w)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (w == "w" || w == "water") return "water";
    if (w == "dry" || w == "air") return "air (dry)";
    if (w == "oil" || w == "oel") return "oil";
    if (w == "glyc" || w == "glycerin" || w == "glycerol" || w == "glycerine") return "glycerol";
    return w;
}

std::optional<std::string> optics_sentence(const core::ImageInfo& im) {
    std::vector<std::string> clauses;
    if (im.objective) {
        const auto& o = *im.objective;
        std::vector<std::string> d;
        if (o.nominal_magnification)
            d.push_back(format_number(*o.nominal_magnification) + "\u00d7 magnification");
        if (o.lens_na) d.push_back("numerical aperture " + format_number(*o.lens_na));
        if (o.immersion) d.push_back(immersion_word(*o.immersion) + " immersion");
        const std::string model = o.model ? collapse_whitespace(*o.model) : std::string();
        const std::string name = model.empty()
                                     ? std::string("an objective")
                                     : fmt::format("{} {} objective", article(model), model);
        clauses.push_back(d.empty() ? "Imaged through " + name
                                    : fmt::format("Imaged through {} ({})", name, join(d, ", ")));
    }
    if (im.instrument) {
        const auto& in = *im.instrument;
        std::vector<std::string> names;
        for (const auto* v : {&in.manufacturer, &in.model}) {
            if (*v) {
                std::string c = collapse_whitespace(**v);
                if (!c.empty()) names.push_back(std::move(c));
            }
        }
        if (!names.empty()) {
            const std::string joined = join(names, " ");
            clauses.push_back(fmt::format("on {} {} instrument", article(joined), joined));
        }
        if (in.detector)
            clauses.push_back("with the detector " + collapse_whitespace(*in.detector));
        if (in.software)
            clauses.push_back("recorded by " + collapse_whitespace(*in.software) +
                              (in.software_version ? " " + collapse_whitespace(*in.software_version)
                                                   : std::string()));
    }
    if (clauses.empty()) return std::nullopt;
    std::string s = join(clauses, ", ");
    if (!s.starts_with("Imaged")) s = "Acquired " + s;
    return s + ".";
}

std::string zone_word(std::string_view t) {
    return shows_zone(t) ? " (UTC)" : " (local time)";
}

std::string timing_paragraph(const std::vector<core::ImageInfo>& images) {
    std::vector<std::string> s;
    const std::string* earliest = nullptr;
    const std::string* latest = nullptr;
    std::size_t with_time = 0;
    for (const auto& im : images) {
        if (!im.acquired_at) continue;
        ++with_time;
        if (!earliest || *im.acquired_at < *earliest) earliest = &*im.acquired_at;
        if (!latest || !(*im.acquired_at < *latest)) latest = &*im.acquired_at;
    }
    if (earliest) {
        if (with_time == 1 || *earliest == *latest)
            s.push_back(fmt::format("Acquisition started {}{}.", short_timestamp(*earliest),
                                    zone_word(*earliest)));
        else
            s.push_back(fmt::format("Acquisition started {}{}; the last image started {}.",
                                    short_timestamp(*earliest), zone_word(*earliest),
                                    short_timestamp(*latest)));
    }
    std::uint64_t frames = 0;
    for (const auto& im : images)
        frames += integer(im.extra, "frame_records_total").value_or(0);
    if (frames > 0)
        s.push_back(
            fmt::format("The file keeps a record for each of its {} (acquisition time, stage "
                        "position and similar; `info --view full --max-frames -1` lists them).",
                        count_noun(frames, "frame")));
    for (const auto& im : images) {
        if (im.size_t <= 1) continue;
        if (im.time_increment_s && *im.time_increment_s > 0)
            s.push_back(
                fmt::format("The time series has {} time points taken every {}, covering about {}.",
                            im.size_t, format_duration(*im.time_increment_s),
                            format_duration(*im.time_increment_s * (im.size_t - 1))));
        else
            s.push_back(
                fmt::format("The time series has {} time points; the interval is not recorded in "
                            "the header (per-frame times, when the format has them, are in `info "
                            "--view full`).",
                            im.size_t));
        break;
    }
    return join(s, " ");
}

bool same_mosaic(const core::MosaicInfo& a, const core::MosaicInfo& b) {
    return a.tile_count == b.tile_count && a.stitched_on_read == b.stitched_on_read &&
           a.tile_width == b.tile_width && a.tile_height == b.tile_height;
}

std::vector<std::string> structural_notes(const std::vector<core::ImageInfo>& images) {
    std::vector<std::string> notes;
    std::vector<std::pair<core::MosaicInfo, std::vector<std::uint32_t>>> groups;
    for (const auto& im : images) {
        if (!im.mosaic) continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return same_mosaic(g.first, *im.mosaic); });
        if (it == groups.end())
            groups.emplace_back(*im.mosaic, std::vector<std::uint32_t>{im.index});
        else
            it->second.push_back(im.index);
    }
    for (std::size_t g = 0; g < groups.size() && g < 3; ++g) {
        const auto& [m, members] = groups[g];
        std::string who;
        if (members.size() == 1) {
            who = fmt::format("image {} is", members[0]);
        } else {
            std::vector<std::string> idx;
            for (std::size_t i = 0; i < members.size() && i < 6; ++i)
                idx.push_back(std::to_string(members[i]));
            who = fmt::format("images {}{} are each", join_and(idx),
                              members.size() >= 7 ? " (and more)" : "");
        }
        const std::string tile =
            m.tile_width && m.tile_height
                ? fmt::format(" of {} \u00d7 {} pixels", *m.tile_width, *m.tile_height)
                : std::string();
        notes.push_back(fmt::format("{} a mosaic of {} tiles{}{}", who, m.tile_count, tile,
                                    m.stitched_on_read ? ", stitched into one picture when read"
                                                       : ", each tile exposed as its own image"));
    }
    for (const auto& im : images) {
        if (im.pyramid_levels > 1) {
            notes.push_back(
                fmt::format("image {} also stores {} (a pyramid, as slide scanners write); "
                            "exports use full resolution",
                            im.index, count_noun(im.pyramid_levels - 1, "lower-resolution copy")));
            break;
        }
    }
    for (const auto& im : images) {
        if (im.size_y == 1) {
            notes.push_back(fmt::format("image {} is a line scan: one line of pixels repeated over "
                                        "time, not a 2-D picture",
                                        im.index));
            break;
        }
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].extra.find("event_count") == images[i].extra.end()) continue;
        if (integer(images[i].extra, "event_count")) {
            std::uint64_t most = 0;
            for (std::size_t j = i; j < images.size(); ++j)
                most = std::max(most, integer(images[j].extra, "event_count").value_or(0));
            if (most > 0)
                notes.push_back(fmt::format("the acquisition log records {} (stimulations, pauses, "
                                            "commands; see `extra.events`)",
                                            count_noun(most, "event")));
        }
        break;
    }
    std::uint64_t rois = 0;
    for (const auto& im : images) {
        const auto it = im.extra.find("rois");
        if (it != im.extra.end() && it->second.as_array()) rois += it->second.as_array()->size();
    }
    if (rois > 0)
        notes.push_back(fmt::format("{} drawn during acquisition {} stored",
                                    count_noun(rois, "region of interest"),
                                    rois == 1 ? "is" : "are"));
    if (images.size() >= 2) {
        const auto pixels = [](const core::ImageInfo& im) {
            return static_cast<std::uint64_t>(im.size_x) * im.size_y;
        };
        const core::ImageInfo* small = &images[0];
        const core::ImageInfo* large = &images[0];
        for (const auto& im : images) {
            if (pixels(im) < pixels(*small)) small = &im;
            if (pixels(im) >= pixels(*large)) large = &im;
        }
        if (pixels(*large) >= 4 * pixels(*small))
            notes.push_back(
                fmt::format("the images differ a lot in size, from {} \u00d7 {} to {} \u00d7 {} "
                            "pixels (for example an overview plus detail scans)",
                            small->size_x, small->size_y, large->size_x, large->size_y));
    }
    return notes;
}

} // namespace

std::string sibling_output_path(std::string_view input, std::string_view suffix) {
    const std::size_t slash = input.find_last_of("/\\");
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : input.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    return std::string(dir) + std::string(stem) + std::string(suffix);
}

void describe_images(const core::FileInfo& info, std::string_view q, ExplainReport& report) {
    const auto& images = info.images;
    if (images.empty()) return;
    const bool one = images.size() == 1;

    std::string geometry;
    if (!one)
        geometry =
            fmt::format("The file holds {} (scenes, stage positions or series; choose one with "
                        "`--image N`). ",
                        count_noun(images.size(), "image"));
    for (std::size_t i = 0; i < images.size() && i < 4; ++i)
        geometry += image_sentence(images[i], one) + " ";
    if (images.size() > 4) {
        const bool same = std::all_of(images.begin() + 4, images.end(),
                                      [&](const auto& im) { return same_geometry(im, images[0]); });
        geometry += fmt::format("The remaining {} {}.", count_noun(images.size() - 4, "image"),
                                same ? "have the same geometry as image 0"
                                     : "differ in geometry; `tarnwhistle info` lists each");
    }
    while (!geometry.empty() && geometry.back() == ' ')
        geometry.pop_back();
    report.paragraphs.push_back(std::move(geometry));

    std::vector<const std::vector<core::ChannelInfo>*> described;
    for (const auto& im : images) {
        if (described.size() >= 3) break;
        const bool seen = std::any_of(described.begin(), described.end(), [&](const auto* list) {
            return same_channels(*list, im.channels);
        });
        if (!described.empty() && seen) continue;
        described.push_back(&im.channels);
        std::string p = channel_paragraph(im, one);
        if (!p.empty()) report.paragraphs.push_back(std::move(p));
    }

    std::vector<std::string> optics;
    for (const auto& im : images) {
        if (optics.size() >= 3) break;
        auto s = optics_sentence(im);
        if (s && std::find(optics.begin(), optics.end(), *s) == optics.end()) {
            optics.push_back(*s);
            report.paragraphs.push_back(*s);
        }
    }

    std::string timing = timing_paragraph(images);
    if (!timing.empty()) report.paragraphs.push_back(std::move(timing));
    const auto notes = structural_notes(images);
    if (!notes.empty()) report.paragraphs.push_back("Worth knowing: " + join(notes, "; ") + ".");

    if (std::any_of(images.begin(), images.end(),
                    [](const auto& im) { return !im.physical_size.x; }))
        report.caveats.emplace_back(
            "No pixel size is recorded for some images, so distances cannot "
            "be measured in micrometres from them.");
    if (std::none_of(images.begin(), images.end(),
                     [](const auto& im) { return im.acquired_at.has_value(); }))
        report.caveats.emplace_back("The file does not record when the images were acquired.");
    const bool zone_less = std::any_of(images.begin(), images.end(), [](const auto& im) {
        return im.acquired_at && !shows_zone(*im.acquired_at);
    });
    const bool zone_noted =
        std::any_of(info.notes.begin(), info.notes.end(),
                    [](const std::string& n) { return n.find("time zone") != std::string::npos; });
    if (zone_less && !zone_noted)
        report.caveats.emplace_back(
            "Acquisition times are local clock times: the file records no time zone.");

    auto& cmds = report.suggested_commands;
    const auto run = [&](std::string_view text) {
        cmds.push_back(fmt::format(fmt::runtime(text), q));
    };
    if (std::any_of(images.begin(), images.end(), [](const auto& im) {
            return im.pyramid_levels > 1 ||
                   static_cast<std::uint64_t>(im.size_x) * im.size_y > (std::uint64_t{1} << 26);
        }))
        run("tarnwhistle export {} --format ome-zarr   # large or pyramidal: a chunked, multiscale "
            "copy "
            "for napari/viewers");
    if (images.size() >= 2 && std::all_of(images.begin(), images.end(), [](const auto& im) {
            return im.extra.find("well") != im.extra.end();
        })) {
        run("tarnwhistle stats {} --per well --select c=0   # per-well intensities of channel 0 "
            "(tidy "
            "rows; --csv)");
        run("tarnwhistle export {} --format ome-zarr --skip-incomplete   # an OME-NGFF HCS plate "
            "(fields whose files are missing left out)");
    } else {
        run("tarnwhistle export {}   # OME-TIFF for Fiji/ImageJ, QuPath, napari, Python");
    }
    if (images.size() >= 2)
        cmds.push_back(fmt::format("tarnwhistle export {} --image 1   # only one of the {} images",
                                   q, images.size()));
    for (const auto& im : images) {
        if (im.size_c <= 1) continue;
        const std::string name = !im.channels.empty() && im.channels[0].name
                                     ? " (" + command_safe(*im.channels[0].name) + ")"
                                     : std::string();
        cmds.push_back(fmt::format("tarnwhistle export {} --select c=0 -o {}   # channel 0{} only",
                                   q, shell_quote(sibling_output_path(info.path, ".c0.ome.tiff")),
                                   name));
        break;
    }
    for (const auto& im : images) {
        if (im.size_z <= 1) continue;
        const std::uint32_t m = im.size_z / 2;
        cmds.push_back(fmt::format(
            "tarnwhistle export {} --select z={} -o {}   # the middle focal plane only", q, m,
            shell_quote(sibling_output_path(info.path, fmt::format(".z{}.ome.tiff", m)))));
        break;
    }
    if (std::any_of(images.begin(), images.end(), [](const auto& im) {
            return im.extra.find("frame_records_total") != im.extra.end();
        }))
        run("tarnwhistle info {} --view full --json --max-frames -1   # per-frame timestamps and "
            "stage "
            "positions");
    run("tarnwhistle planes {} --json   # pixel hashes, to compare copies");
}

} // namespace tarnwhistle::ops::explain
