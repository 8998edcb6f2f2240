// The object-stream lookups of LightCycler 480 files, the acquisition store they nest (base64 of
// a zlib-compressed object stream of cycles and acquisitions) and the sample information.

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "codecs/general.hpp"
#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/text/base64.hpp"
#include "core/text/white_space.hpp"
#include "core/zip/names.hpp"
#include "qpcr/ixo.hpp"

namespace tarnwhistle::qpcr::ixo {

namespace {

constexpr std::string_view kFormat = "roche-lightcycler-ixo";
constexpr std::uint64_t kMaxStore = 256ull << 20;
constexpr std::size_t kMaxNodes = 50'000'000;

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

std::optional<std::string_view> first_attribute(Node n, std::string_view name) {
    for (std::size_t i = 0; i < n.attribute_count(); ++i) {
        const auto a = n.attribute_at(i);
        if (a.local_name == name) return a.value;
    }
    return std::nullopt;
}

std::optional<Node> find_child(Node node, std::string_view element, std::string_view name) {
    for (Node c : node.children())
        if (c.is_element() && c.local_name() == element && first_attribute(c, "name") == name)
            return c;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
    auto decoded = core::text::decode_base64(text);
    if (!decoded) return std::nullopt;
    return std::move(decoded->bytes);
}

// "$" and 16 hexadecimal digits: the bits of a double.
std::optional<double> hex_double(std::optional<std::string> text) {
    if (!text || text->size() != 17 || (*text)[0] != '$') return std::nullopt;
    std::uint64_t bits = 0;
    for (std::size_t i = 1; i < text->size(); ++i) {
        const char c = (*text)[i];
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) return std::nullopt;
        bits = bits << 4 | static_cast<std::uint64_t>(v);
    }
    const double d = std::bit_cast<double>(bits);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

template <class T> T saturating(double v) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

} // namespace

std::optional<Node> find_object(Node node, std::string_view name) {
    return find_child(node, "obj", name);
}

std::optional<std::string> find_property(Node node, std::string_view name) {
    const auto p = find_child(node, "prop", name);
    if (!p) return std::nullopt;
    std::string text;
    for (Node c : p->children())
        if (c.is_text()) text += c.text();
    const auto trimmed = core::text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<double> property_number(Node node, std::string_view name) {
    const auto text = find_property(node, name);
    if (!text) return std::nullopt;
    const auto v = core::parse_double(*text, {.plus_sign = true});
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::vector<Node> list_items(Node node, std::string_view name) {
    std::vector<Node> out;
    const auto list = find_child(node, "list", name);
    if (!list) return out;
    for (Node c : list->children())
        if (c.is_element()) out.push_back(c);
    return out;
}

std::string class_of(Node object) {
    return std::string(first_attribute(object, "class").value_or(""));
}

core::Result<AcquisitionStore> read_acquisition_store(std::string_view text,
                                                      std::uint64_t positions) {
    const auto packed = base64(text);
    if (!packed) return core::fail(corrupt("AcquisitionStore is not base64"));
    auto inflated = codecs::decompress_zlib(*packed, kMaxStore + 1);
    if (!inflated)
        return core::fail(corrupt(
            fmt::format("AcquisitionStore does not inflate: {}", inflated.error().message())));
    if (inflated->size() > kMaxStore)
        return core::fail(corrupt("AcquisitionStore does not inflate: more than 256 MiB"));
    const std::string xml = core::zip::decode_text(inflated->span());
    *inflated = core::Bytes{};
    core::xml::DocumentOptions options;
    options.allow_doctype = false;
    options.max_nodes = std::min(kMaxNodes, xml.size() + 1);
    auto doc = core::xml::Document::parse(xml, options);
    if (!doc)
        return core::fail(corrupt(fmt::format("AcquisitionStore: XML does not parse: {}",
                                              core::error::display_error(doc.error()))));
    const Node root = doc->root();
    const std::string cls = class_of(root);
    if (cls != "HTCAcquisitionStore")
        return core::fail(
            corrupt(fmt::format("AcquisitionStore holds a {}, not an HTCAcquisitionStore", cls)));
    const auto count = property_number(root, "SampleCount");
    const std::uint64_t samples = count ? saturating<std::uint64_t>(*count) : positions;
    AcquisitionStore out;
    for (Node item : list_items(root, "Cycles")) {
        const auto program = property_number(item, "Program");
        const auto number = property_number(item, "Cycle");
        if (!program || !number) return core::fail(corrupt("a TCycle without Program or Cycle"));
        Cycle cycle;
        cycle.program = saturating<std::uint64_t>(*program);
        cycle.cycle = saturating<std::uint32_t>(*number);
        for (Node a : list_items(item, "Acquisitions")) {
            const auto points = find_property(a, "FloPoints");
            const auto raw = points ? base64(*points) : std::nullopt;
            if (!raw) return core::fail(corrupt("an acquisition without readable FloPoints"));
            if (samples > std::numeric_limits<std::uint64_t>::max() / 4 ||
                raw->size() != samples * 4)
                return core::fail(corrupt(fmt::format(
                    "an acquisition holds {} bytes of readings for {} plate positions (4 each)",
                    raw->size(), samples)));
            Acquisition acq;
            const bool valid = find_property(a, "Valid") == "1";
            acq.readings.resize(static_cast<std::size_t>(samples));
            for (std::size_t i = 0; i < acq.readings.size(); ++i) {
                float f;
                std::memcpy(&f, raw->data() + i * 4, 4);
                if constexpr (std::endian::native == std::endian::big)
                    f = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(f)));
                acq.readings[i] = valid ? static_cast<double>(f) : std::nan("");
            }
            if (!valid) ++out.not_valid;
            if (const auto ch = property_number(a, "Channel"))
                acq.channel = saturating<std::uint64_t>(*ch);
            acq.temperature_c = hex_double(find_property(a, "Temp"));
            const auto ref = hex_double(find_property(a, "RefValue"));
            const auto scaling = property_number(a, "ScalingFactor");
            const auto integration = property_number(a, "IntgrTime");
            if (ref && scaling && integration) {
                const double scale = *scaling / (*ref * *integration);
                if (std::isfinite(scale)) acq.export_scale = scale;
            }
            cycle.acquisitions.push_back(std::move(acq));
        }
        out.cycles.push_back(std::move(cycle));
    }
    return out;
}

std::map<std::uint32_t, SampleInfo> read_sample_info(Node experiment) {
    std::map<std::uint32_t, SampleInfo> out;
    const auto info = find_object(experiment, "AnlsAndSampleInfo");
    const auto list = info ? find_object(*info, "SampleInfoList") : std::nullopt;
    if (!list) return out;
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"qsUnknown", "unknown"},
        {"qsStandard", "standard"},
        {"qsNegative", "negative"},
        {"qsPositive", "positive"}};
    for (Node item : list_items(*list, "emlist")) {
        const auto position = property_number(item, "ContainerPosition");
        if (!position) continue;
        SampleInfo sample;
        if (const auto props = find_object(item, "SampleProperties"))
            for (Node p : list_items(*props, "emlist"))
                if (class_of(p) == "GenSampleEditName") sample.name = find_property(p, "name");
        const auto outer = find_object(item, "ChannelProperties");
        const auto inner = outer ? find_object(*outer, "ChannelProperties") : std::nullopt;
        if (inner) {
            for (Node channel_item : list_items(*inner, "emlist")) {
                // The channel index sits on each property entry; files that put it once on the
                // channel item are read the same way.
                const auto item_prop = find_object(channel_item, "ChannelProp");
                const auto item_index =
                    item_prop ? property_number(*item_prop, "ChannelIdx") : std::nullopt;
                for (Node entry : list_items(channel_item, "emlist")) {
                    const auto prop = find_object(entry, "ChannelProp");
                    auto index = prop ? property_number(*prop, "ChannelIdx") : std::nullopt;
                    if (!index) index = item_index;
                    if (!index) continue;
                    ChannelSample& cs = sample.channels[saturating<std::uint64_t>(*index)];
                    const std::string cls = class_of(entry);
                    if (cls == "QuantSampleTypeProperty") {
                        if (const auto t = find_property(entry, "SampleType")) {
                            cs.type = *t;
                            for (const auto& [from, to] : kTypes)
                                if (*t == from) cs.type = std::string(to);
                        }
                    } else if (cls == "QuantConcProperty") {
                        cs.concentration = property_number(entry, "Concentration");
                    } else if (cls == "TargetName") {
                        cs.target = find_property(entry, "name");
                    }
                }
            }
        }
        out[saturating<std::uint32_t>(*position)] = std::move(sample);
    }
    return out;
}

} // namespace tarnwhistle::qpcr::ixo
