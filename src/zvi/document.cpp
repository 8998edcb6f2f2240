#include "zvi/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "core/byte_cursor.hpp"
#include "core/checked_math.hpp"
#include "core/info/finish_image.hpp"
#include "core/source/capped_read.hpp"
#include "core/text/find_bytes.hpp"
#include "core/time/civil_time.hpp"

namespace tarnwhistle::zvi::document {

namespace {

constexpr std::uint64_t kTagCap = 16 * 1024 * 1024;
constexpr std::uint64_t kItemHead = 65'536;
constexpr std::uint8_t kMagic[4] = {0x00, 0x20, 0x00, 0x10};

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

std::optional<tags::TagSet> read_tags(const ZviDocument& doc, const core::Source& source,
                                      std::string_view path, std::size_t skip = 0) {
    const auto* entry = core::cfb::find_entry(doc.cfb.entries(), path);
    if (!entry) return std::nullopt;
    auto bytes = doc.cfb.read_stream(source, *entry, kTagCap);
    if (!bytes || bytes->size() < skip) return std::nullopt;
    return tags::parse_tags(bytes->span().subspan(skip));
}

struct Header {
    std::uint64_t data_offset;
    std::uint32_t width, height, bytes_per_pixel, pixel_format, valid_bits;
};

// The raw-image header in the head of an item stream: the magic followed by sizes whose samples
// fit in the stream.
std::optional<Header> find_header(std::span<const std::uint8_t> head, std::uint64_t stream_size) {
    std::size_t from = 0;
    while (from < head.size()) {
        const auto found = core::text::find_bytes(head.subspan(from), kMagic);
        if (!found) return std::nullopt;
        const std::size_t p = from + *found;
        if (p + 28 <= head.size()) {
            const auto u = [&](std::size_t o) { return *core::load_u32_le(head, p + o); };
            const std::uint32_t w = u(4), h = u(8), depth = std::max<std::uint32_t>(u(12), 1),
                                bpp = u(16);
            if (w != 0 && h != 0 && bpp != 0) {
                std::optional<std::uint64_t> need = std::uint64_t{w};
                for (const std::uint64_t f :
                     {std::uint64_t{h}, std::uint64_t{depth}, std::uint64_t{bpp}})
                    need = need ? core::checked_mul(*need, f) : std::nullopt;
                if (need) need = core::checked_add<std::uint64_t>(*need, p + 28);
                if (need && *need <= stream_size) return Header{p + 28, w, h, bpp, u(20), u(24)};
            }
        }
        from = p + 1;
    }
    return std::nullopt;
}

// Distinct values in ascending order, numbered from 0.
std::map<std::int64_t, std::uint32_t> index_map(const std::vector<const ZviItem*>& members,
                                                std::int64_t ZviItem::*tag) {
    std::map<std::int64_t, std::uint32_t> m;
    for (const auto* item : members)
        m.emplace(item->*tag, 0);
    std::uint32_t i = 0;
    for (auto& [value, number] : m)
        number = i++;
    return m;
}

std::optional<std::string> acquisition_text(double days) {
    if (!std::isfinite(days) || days < 1 || days > 2'958'465) return std::nullopt;
    const double ms = std::round(days * 86'400'000.0) - 2'209'161'600'000.0;
    const auto total = static_cast<std::int64_t>(ms);
    std::int64_t seconds = total / 1000;
    std::int64_t millis = total % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    auto text = core::time::format_unix_seconds(seconds, static_cast<std::uint32_t>(millis));
    if (!text) return std::nullopt;
    while (!text->empty() && text->back() == 'Z')
        text->pop_back();
    return text;
}

void add_once(std::vector<std::string>& notes, std::string note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end())
        notes.push_back(std::move(note));
}

// Which of Z, C, T changes first among the members: the axis order of the image.
std::string dimension_order(const std::vector<const ZviItem*>& members) {
    struct Axis {
        char letter;
        std::int64_t ZviItem::*tag;
        std::size_t rank; // place in "CZT"
    };
    Axis axes[] = {{'Z', &ZviItem::z_tag, 1}, {'C', &ZviItem::c_tag, 0}, {'T', &ZviItem::t_tag, 2}};
    std::vector<std::pair<std::uint64_t, Axis>> order;
    for (const Axis& a : axes) {
        std::uint64_t change = UINT64_MAX; // never changes: last
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i]->*a.tag != members.front()->*a.tag) {
                change = i;
                break;
            }
        }
        order.emplace_back(change, a);
    }
    std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second.rank < y.second.rank;
    });
    std::string out = "XY";
    for (const auto& [_, a] : order)
        out += a.letter;
    return out;
}

ZviImage build_image(ZviDocument& doc, std::uint32_t index, const ImageKey& key) {
    namespace cj = core::json;
    std::vector<const ZviItem*> members;
    for (const auto& item : doc.items)
        if (item.image_key == key) members.push_back(&item);
    const ZviItem& first = *members.front();
    const auto c_map = index_map(members, &ZviItem::c_tag);
    const auto z_map = index_map(members, &ZviItem::z_tag);
    const auto t_map = index_map(members, &ZviItem::t_tag);
    ZviImage image;
    image.key = key;
    std::uint64_t duplicates = 0;
    for (const auto* item : members) {
        const std::array<std::uint32_t, 3> at{c_map.at(item->c_tag), z_map.at(item->z_tag),
                                              t_map.at(item->t_tag)};
        const auto [it, inserted] = image.planes.insert_or_assign(at, item->number);
        if (!inserted) ++duplicates;
    }
    image.bytes_per_pixel = first.bytes_per_pixel;
    switch (first.bytes_per_pixel) {
    case 1:
        image.layout = SampleLayout::Grey, image.samples = 1,
        image.pixel_type = core::PixelType::Uint8;
        break;
    case 2:
        image.layout = SampleLayout::Grey, image.samples = 1,
        image.pixel_type = core::PixelType::Uint16;
        break;
    case 3:
        image.layout = SampleLayout::ColourBgr, image.samples = 3,
        image.pixel_type = core::PixelType::Uint8;
        break;
    case 6:
        image.layout = SampleLayout::ColourBgr, image.samples = 3,
        image.pixel_type = core::PixelType::Uint16;
        break;
    default:
        image.layout = SampleLayout::Unsupported, image.samples = 1,
        image.pixel_type = core::PixelType::Uint8;
    }
    core::ImageInfo& info = image.info;
    info.index = index;
    info.size_x = first.width;
    info.size_y = first.height;
    info.size_c = static_cast<std::uint32_t>(c_map.size());
    info.size_z = static_cast<std::uint32_t>(z_map.size());
    info.size_t = static_cast<std::uint32_t>(t_map.size());
    info.dimension_order = dimension_order(members);
    info.pixel_type = image.pixel_type;
    info.samples_per_pixel = image.layout == SampleLayout::Unsupported ? 1 : image.samples;
    info.physical_size.unit = "\u00b5m";
    const auto& it = doc.image_tags;
    const auto size = [&](std::uint32_t value, std::uint32_t unit) -> std::optional<double> {
        if (tags::tag_integer(it, unit) != 76) return std::nullopt;
        const auto v = tags::tag_number(it, value);
        if (v && std::isfinite(*v) && *v > 0) return v;
        return std::nullopt;
    };
    info.physical_size.x = size(769, 770);
    info.physical_size.y = size(772, 773);
    if (info.size_z > 1) info.physical_size.z = size(775, 776);
    for (const auto& [unit, axis] :
         {std::pair<std::uint32_t, const char*>{770, "x"}, {773, "y"}, {776, "z"}}) {
        const auto code = tags::tag_integer(it, unit);
        const bool noted =
            std::any_of(doc.notes.begin(), doc.notes.end(), [](const std::string& n) {
                return n.find("scale unit code") != std::string::npos;
            });
        if (code && *code != 0 && *code != 76 && !noted)
            doc.notes.push_back(fmt::format("scale unit code {} on the {} axis is not known: that "
                                            "physical size is not reported",
                                            *code, axis));
    }
    const bool one_channel = c_map.size() == 1;
    for (const auto& [c_key, c_index] : c_map) {
        const std::int64_t c_value = c_key;
        const ZviItem* source = *std::find_if(
            members.begin(), members.end(), [&](const ZviItem* m) { return m->c_tag == c_value; });
        core::ChannelInfo ch;
        ch.index = c_index;
        ch.name = tags::tag_text(source->tags, 1284);
        if (!ch.name && one_channel) ch.name = tags::tag_text(it, 1284);
        if (const auto colour = tags::tag_integer(source->tags, 1282);
            colour && *colour >= 0 && *colour <= 0xFFFFFF)
            ch.color = fmt::format("#{:02X}{:02X}{:02X}", *colour & 0xFF, (*colour >> 8) & 0xFF,
                                   (*colour >> 16) & 0xFF);
        const auto measured = [&](std::uint32_t id) -> std::optional<double> {
            auto v = tags::tag_number(source->tags, id);
            if ((!v || !std::isfinite(*v)) && one_channel) v = tags::tag_number(it, id);
            if (v && !std::isfinite(*v)) return std::nullopt;
            return v;
        };
        if (const auto e = measured(2564); e && *e >= 0) ch.exposure_ms = e;
        if (const auto x = measured(16777488); x && *x > 0) ch.excitation_nm = x;
        if (const auto m = measured(16777489); m && *m > 0) ch.emission_nm = m;
        info.channels.push_back(std::move(ch));
    }
    // The first member that has a tag, else the image tags.
    const auto member_tag = [&](std::uint32_t id) -> const tags::TagSet* {
        for (const auto* m : members)
            if (tags::first(m->tags, id)) return &m->tags;
        return &it;
    };
    if (const auto days = tags::tag_number(*member_tag(1025), 1025))
        info.acquired_at = acquisition_text(*days);
    core::ObjectiveInfo objective;
    objective.model = tags::tag_text_as_stored(*member_tag(2049), 2049);
    if (const auto m = tags::tag_number(*member_tag(2076), 2076); m && std::isfinite(*m) && *m > 0)
        objective.nominal_magnification = m;
    if (const auto na = tags::tag_number(*member_tag(2077), 2077);
        na && std::isfinite(*na) && *na > 0)
        objective.lens_na = na;
    if (objective.model || objective.nominal_magnification || objective.lens_na)
        info.objective = objective;
    const auto model = tags::tag_text_as_stored(*member_tag(2075), 2075);
    const auto detector = tags::tag_text_as_stored(*member_tag(1042), 1042);
    if (model || detector) {
        core::InstrumentInfo instrument;
        instrument.manufacturer = "Carl Zeiss";
        instrument.model = model;
        instrument.software = "AxioVision";
        instrument.detector = detector;
        info.instrument = instrument;
    }
    info.name = tags::tag_text(it, 1553);
    if (info.size_t > 1) {
        std::vector<std::pair<std::uint32_t, double>> times;
        for (const auto* m : members) {
            if (c_map.at(m->c_tag) != 0 || z_map.at(m->z_tag) != 0) continue;
            const auto days = tags::tag_number(m->tags, 300);
            if (days && std::isfinite(*days))
                times.emplace_back(t_map.at(m->t_tag), *days * 86'400.0);
        }
        std::stable_sort(times.begin(), times.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (times.size() >= 2 && times.back().first != times.front().first) {
            const double step = (times.back().second - times.front().second) /
                                static_cast<double>(times.back().first - times.front().first);
            if (std::isfinite(step) && step > 0) info.time_increment_s = step;
        }
    }
    info.extra["bytes_per_pixel"] = cj::Value(first.bytes_per_pixel);
    info.extra["pixel_format"] = cj::Value(first.pixel_format);
    info.extra["bits_significant"] = cj::Value(first.valid_bits);
    if (key != ImageKey{0, 0, 0})
        info.extra["position_indices"] =
            cj::Value(cj::Array{cj::Value(key[0]), cj::Value(key[1]), cj::Value(key[2])});
    const auto cx = tags::tag_number(first.tags, 2073);
    const auto cy = tags::tag_number(first.tags, 2074);
    if (cx && cy && std::isfinite(*cx) && std::isfinite(*cy)) {
        cj::Object centre;
        centre.push_back("x", cj::Value(*cx));
        centre.push_back("y", cj::Value(*cy));
        info.extra["center_um"] = cj::Value(std::move(centre));
    }
    const auto stored = [](const std::map<std::int64_t, std::uint32_t>& m) {
        cj::Array a;
        for (const auto& [value, _] : m)
            a.emplace_back(value);
        return cj::Value(std::move(a));
    };
    cj::Object indices;
    indices.push_back("z", stored(z_map));
    indices.push_back("c", stored(c_map));
    indices.push_back("t", stored(t_map));
    info.extra["stored_indices"] = cj::Value(std::move(indices));
    if (image.layout == SampleLayout::Unsupported)
        info.extra["unsupported_sample_layout"] = cj::Value(true);
    info.pyramid_levels = 1;
    info = core::info::finish_image(std::move(info));
    const std::uint64_t expected = std::uint64_t{info.size_z} * info.size_c * info.size_t;
    if (duplicates > 0 || image.planes.size() < expected)
        doc.notes.push_back(
            fmt::format("image {}: {} items for {} (c, z, t) positions ({} duplicates); missing "
                        "planes read as errors",
                        index, members.size(), expected, duplicates));
    return image;
}

} // namespace

std::vector<std::uint32_t> item_numbers(const std::vector<core::cfb::CfbEntry>& entries) {
    std::vector<std::uint32_t> out;
    constexpr std::string_view kPrefix = "Image/Item(";
    for (const auto& e : entries) {
        if (e.kind != core::cfb::EntryKind::Stream) continue;
        const std::string_view p = e.path;
        if (!p.starts_with(kPrefix)) continue;
        const std::size_t close = p.find(')', kPrefix.size());
        if (close == std::string_view::npos || p.substr(close + 1) != "/Contents") continue;
        std::string_view digits = p.substr(kPrefix.size(), close - kPrefix.size());
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty()) continue;
        std::uint32_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || end != digits.data() + digits.size()) continue;
        out.push_back(n);
    }
    return out;
}

core::Result<ZviDocument> open_document(const core::OpenRequest& request) {
    TW_TRY(source, core::source::open_input(request));
    TW_TRY(cfb, core::cfb::CompoundFile::open(*source, kFormat));
    ZviDocument doc{request.path, std::move(cfb)};
    doc.fs = request.fs;
    if (auto t = read_tags(doc, *source, "Image/Tags/Contents")) doc.image_tags = std::move(*t);
    doc.root_tags = read_tags(doc, *source, "Tags", 16);
    auto numbers = item_numbers(doc.cfb.entries());
    if (numbers.empty()) {
        if (core::cfb::find_entry(doc.cfb.entries(), "Image/Contents"))
            return core::fail(
                corrupt("the Image storage holds no Item(n)/Contents stream (no planes)"));
        return core::fail(
            core::error::unsupported_error("a compound file without an Image storage",
                                           "This is an OLE2 compound file but not a ZVI image; "
                                           "`info --view structure` on it is not available.",
                                           kFormat));
    }
    std::sort(numbers.begin(), numbers.end());
    for (const std::uint32_t n : numbers) {
        const std::string path = fmt::format("Image/Item({})/Contents", n);
        const auto* entry = core::cfb::find_entry(doc.cfb.entries(), path);
        if (!entry) return core::fail(corrupt(fmt::format("Item({}) disappeared", n)));
        TW_TRY(head, doc.cfb.read_stream(*source, *entry, kItemHead));
        const auto header = find_header(head.span(), entry->size);
        if (!header) {
            doc.notes.push_back(fmt::format(
                "Image/Item({}) holds no raw image header (or its samples are cut short); skipped",
                n));
            continue;
        }
        ZviItem item;
        item.number = n;
        item.data_offset = header->data_offset;
        item.stream_size = entry->size;
        item.width = header->width;
        item.height = header->height;
        item.bytes_per_pixel = header->bytes_per_pixel;
        item.pixel_format = header->pixel_format;
        item.valid_bits = header->valid_bits;
        if (auto t = read_tags(doc, *source, fmt::format("Image/Item({})/Tags/Contents", n)))
            item.tags = std::move(*t);
        item.z_tag = tags::tag_integer(item.tags, 2819).value_or(0);
        item.c_tag = tags::tag_integer(item.tags, 2820).value_or(0);
        item.t_tag = tags::tag_integer(item.tags, 2821).value_or(0);
        item.image_key = {tags::tag_integer(item.tags, 2822).value_or(0),
                          tags::tag_integer(item.tags, 2823).value_or(0),
                          tags::tag_integer(item.tags, 2827).value_or(0)};
        doc.item_index.emplace(n, doc.items.size());
        doc.items.push_back(std::move(item));
    }
    if (doc.items.empty())
        return core::fail(corrupt("no Image/Item(n) stream holds a readable plane"));
    std::set<ImageKey> keys;
    for (const auto& item : doc.items)
        keys.insert(item.image_key);
    std::uint32_t index = 0;
    for (const auto& key : keys)
        doc.images.push_back(build_image(doc, index++, key));
    if (doc.images.size() > 1)
        add_once(doc.notes, "items differ in index tags [2822, 2823, 2827]; each combination is "
                            "exposed as a separate "
                            "image (inferred, no corpus file has this)");
    if (std::any_of(doc.items.begin(), doc.items.end(), [](const ZviItem& i) {
            return i.bytes_per_pixel == 1 || i.bytes_per_pixel == 3;
        }))
        add_once(
            doc.notes,
            "8-bit samples (grey, or 3 x 8-bit colour stored B, G, R): this layout is inferred by "
            "analogy with the validated 16-bit ones; no public file had it");
    if (std::any_of(doc.images.begin(), doc.images.end(),
                    [](const ZviImage& i) { return i.info.size_t >= 2; }))
        add_once(
            doc.notes,
            "the time index (tag 2821) is inferred: no validated file has a time series; check "
            "frames[].delta_t_s");
    if (std::any_of(doc.images.begin(), doc.images.end(),
                    [](const ZviImage& i) { return i.info.acquired_at.has_value(); }))
        add_once(
            doc.notes,
            "acquired_at is the ZVI acquisition date, a local wall-clock time without a time zone");
    if (const auto* thumb = core::cfb::find_entry(doc.cfb.entries(), "Thumbnail")) {
        if (auto head = doc.cfb.read_stream(*source, *thumb, 64);
            head && head->size() >= 32 && (*head)[26] == 'B' && (*head)[27] == 'M') {
            const std::uint32_t length = *core::load_u32_le(head->span(), 28);
            if (26 + std::uint64_t{length} <= thumb->size)
                doc.thumbnail = ZviThumbnail{*thumb, 26, length};
        }
    }
    return doc;
}

core::Result<const ZviItem*> find_item(const ZviDocument& doc, std::uint32_t number) {
    const auto it = doc.item_index.find(number);
    if (it == doc.item_index.end())
        return core::fail(corrupt(fmt::format("Item({}) is not indexed", number)));
    return &doc.items[it->second];
}

core::Result<core::Bytes> read_item_samples(const ZviDocument& doc, const core::Source& source,
                                            const ZviItem& item) {
    const std::string path = fmt::format("Image/Item({})/Contents", item.number);
    const auto* entry = core::cfb::find_entry(doc.cfb.entries(), path);
    if (!entry) return core::fail(corrupt(fmt::format("Item({}) stream is missing", item.number)));
    const std::uint64_t expected = std::uint64_t{item.width} * item.height * item.bytes_per_pixel;
    TW_TRY(bytes,
           doc.cfb.read_stream(source, *entry, std::min(item.data_offset + expected, entry->size)));
    const std::uint64_t held =
        bytes.size() < item.data_offset ? 0 : bytes.size() - item.data_offset;
    if (bytes.size() < item.data_offset || held != expected)
        return core::fail(corrupt(fmt::format("Item({}): {} sample bytes expected, stream holds {}",
                                              item.number, expected, held)));
    // The samples move to the front of the buffer the stream was read into: no second copy.
    std::memmove(bytes.data(), bytes.data() + item.data_offset, static_cast<std::size_t>(expected));
    bytes.truncate(static_cast<std::size_t>(expected));
    return bytes;
}

} // namespace tarnwhistle::zvi::document
