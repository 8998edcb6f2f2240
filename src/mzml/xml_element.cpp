#include "mzml/xml_element.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/xml/text.hpp"

namespace tarnwhistle::mzml::xml {
namespace {

using core::xml::Event;
using core::xml::EventKind;

// A tag or text run longer than this without '<' or '>' is refused: it cannot be a document.
constexpr std::size_t kMaxRun = std::size_t{256} << 20;

bool is_stop(std::string_view name, const std::vector<std::string_view>& stop_names) {
    return std::find(stop_names.begin(), stop_names.end(), name) != stop_names.end();
}

XmlElement make_element(const Event& event) {
    XmlElement element;
    element.name = std::string(event.local_name());
    element.attributes = read_attributes(event);
    return element;
}

XmlElement close_open_elements(std::vector<XmlElement>& stack) {
    while (stack.size() > 1) {
        XmlElement top = std::move(stack.back());
        stack.pop_back();
        top.truncated = true;
        stack.back().children.push_back(std::move(top));
    }
    stack.back().truncated = true;
    return std::move(stack.back());
}

bool blank(std::string_view text) {
    return core::text::trim_white_space(text).empty();
}

} // namespace

const std::string* XmlElement::attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

const XmlElement* XmlElement::child(std::string_view child_name) const {
    for (const auto& c : children)
        if (c.name == child_name) return &c;
    return nullptr;
}

std::string_view local_name(std::string_view name) {
    return core::xml::local_name(name);
}

core::IoResult<bool> declared_encoding(const core::Source& source) {
    std::array<std::uint8_t, 256> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        auto n = source.read_at(got, std::span(head).subspan(got));
        if (!n) return core::io_fail(n.error());
        if (*n == 0) break;
        got += *n;
    }
    std::string text =
        core::source::lossy_utf8(std::string_view(reinterpret_cast<const char*>(head.data()), got));
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view rest = text;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (rest.starts_with(kBom))
        rest.remove_prefix(kBom.size());
    if (!rest.starts_with("<?xml")) return false;
    rest.remove_prefix(5);
    rest = rest.substr(0, rest.find("?>"));
    for (std::string_view mark : {"iso-8859", "latin", "windows-125", "cp125"})
        if (rest.find(mark) != std::string_view::npos) return true;
    return false;
}

SourceStream::SourceStream(core::SourcePtr source, std::uint64_t offset, std::size_t buffer,
                           bool latin1)
    : source_(std::move(source)), next_read_(offset), buffer_(buffer), latin1_(latin1),
      reader_(core::xml::PullReader::streaming({}, offset)) {}

core::Result<bool> SourceStream::refill() {
    const std::size_t keep = window_.size() - reader_.consumed();
    window_.erase(0, reader_.consumed());
    if (keep > kMaxRun)
        return core::fail(core::error::io_error(
            source_->name(),
            core::IoError::with_message(
                core::IoErrorKind::InvalidData,
                fmt::format("an XML tag or text run is longer than {} MiB", kMaxRun >> 20))));
    window_.resize(keep + buffer_);
    auto span = std::span(reinterpret_cast<std::uint8_t*>(window_.data()) + keep, buffer_);
    auto got = source_->read_at(next_read_, span);
    if (!got) return core::fail(core::error::io_error(source_->name(), got.error()));
    window_.resize(keep + *got);
    next_read_ += *got;
    if (latin1_)
        for (std::size_t i = keep; i < window_.size(); ++i)
            if (static_cast<unsigned char>(window_[i]) >= 0x80) window_[i] = '?';
    last_ = *got == 0;
    if (last_) {
        // A tag cut off by the end of the input is not markup: the input ends before it.
        const auto open = window_.rfind('<');
        if (open != std::string::npos && window_.find('>', open) == std::string::npos)
            window_.resize(open);
    }
    reader_.supply(window_, last_);
    return true;
}

core::Result<Event> SourceStream::next() {
    while (true) {
        TW_TRY(event, reader_.next());
        if (event.kind != EventKind::NeedMore) return event;
        if (last_)
            return core::fail(core::error::other_error("XML reader stalled at end of input"));
        TW_CHECK(refill());
    }
}

std::vector<std::pair<std::string, std::string>> read_attributes(const Event& event) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(event.attributes.size());
    for (const auto& attribute : event.attributes) {
        std::string value;
        const auto raw = attribute.raw_value;
        if (raw.find_first_of("\t\n\r&") != std::string_view::npos) {
            auto normal = attribute.value();
            value = normal ? std::move(*normal) : std::string(raw);
        } else {
            value = std::string(raw);
        }
        out.emplace_back(std::string(attribute.local_name()), std::move(value));
    }
    return out;
}

core::Result<XmlElement> read_element(SourceStream& stream, const Event& start,
                                      const std::vector<std::string_view>& stop_names,
                                      std::string_view format) {
    std::vector<XmlElement> stack;
    stack.push_back(make_element(start));
    if (start.self_closing) return std::move(stack.back());
    std::size_t nodes = 1;
    std::uint64_t bytes = 0;
    while (true) {
        const std::uint64_t at = stream.position();
        auto event = stream.next();
        if (!event)
            return core::fail(core::error::corrupt_error(
                format, fmt::format("XML: {}", core::error::display_error(event.error())), at));
        switch (event->kind) {
        case EventKind::StartElement: {
            const auto name = event->local_name();
            if (is_stop(name, stop_names)) return close_open_elements(stack);
            if (!event->self_closing && stack.size() >= kMaxElementDepth)
                return core::fail(core::error::corrupt_error(format, "XML nested too deeply", at));
            ++nodes;
            bytes += event->name.size();
            for (const auto& a : event->attributes)
                bytes += a.name.size() + a.raw_value.size();
            if (nodes > kMaxElementNodes || bytes > kMaxElementBytes)
                return core::fail(core::error::corrupt_error(
                    format, "XML element holds more nodes or bytes than an element may", at));
            if (event->self_closing)
                stack.back().children.push_back(make_element(*event));
            else
                stack.push_back(make_element(*event));
            break;
        }
        case EventKind::EndElement: {
            XmlElement top = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) return top;
            stack.back().children.push_back(std::move(top));
            break;
        }
        case EventKind::Text:
        case EventKind::CData:
            bytes += event->text.size();
            if (bytes > kMaxElementBytes)
                return core::fail(core::error::corrupt_error(
                    format, "XML element holds more nodes or bytes than an element may", at));
            stack.back().text.append(event->text);
            break;
        case EventKind::Reference:
            if (!event->name.starts_with('#') && event->resolved)
                stack.back().text.append(event->text);
            break;
        case EventKind::EndOfInput:
            return close_open_elements(stack);
        default:
            break;
        }
    }
}

core::Result<XmlElement> expect_start(const core::SourcePtr& source, std::uint64_t offset,
                                      std::string_view name,
                                      const std::vector<std::string_view>& stop_names,
                                      bool small_buffer, std::string_view format) {
    auto latin1 = declared_encoding(*source);
    if (!latin1) return core::fail(core::error::io_error(source->name(), latin1.error()));
    SourceStream stream(source, offset, small_buffer ? kSmallBuffer : kLargeBuffer, *latin1);
    while (true) {
        const std::uint64_t at = stream.position();
        auto event = stream.next();
        if (!event)
            return core::fail(core::error::corrupt_error(
                format, fmt::format("XML: {}", core::error::display_error(event.error())), at));
        switch (event->kind) {
        case EventKind::StartElement:
            if (event->local_name() == name)
                return read_element(stream, *event, stop_names, format);
            return core::fail(
                core::error::corrupt_error(format,
                                           fmt::format("expected <{}> at byte {}, found <{}>", name,
                                                       offset, event->local_name()),
                                           offset));
        case EventKind::Text:
            if (!blank(event->text))
                return core::fail(core::error::corrupt_error(
                    format, fmt::format("text where <{}> was expected at byte {}", name, offset),
                    offset));
            break;
        case EventKind::EndOfInput:
            return core::fail(core::error::corrupt_error(
                format, fmt::format("end of file where <{}> was expected", name), offset));
        default:
            break;
        }
    }
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    text = core::text::trim_white_space(text);
    if (text.starts_with('-')) return std::nullopt;
    return core::parse_integer<std::uint64_t>(text);
}

} // namespace tarnwhistle::mzml::xml
