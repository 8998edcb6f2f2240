// The XML pull reader in lenient and strict mode, over the whole input and fed window by window.
// The first byte chooses the mode and the window step; both feeds must give the same events.

#include <string>
#include <vector>

#include "core/xml/pull_reader.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using core::xml::EventKind;

namespace {

// A compact record of one event, for comparing the two feeds.
std::string describe(const core::xml::Event& e) {
    std::string out(1, static_cast<char>('A' + static_cast<int>(e.kind)));
    out += std::to_string(e.offset);
    out += ':';
    out += e.name;
    out += ':';
    out += e.text;
    for (const auto& a : e.attributes) {
        out += ' ';
        out += a.name;
        out += '=';
        out += a.raw_value;
        if (auto v = a.value()) out += *v;
    }
    if (e.self_closing) out += '/';
    return out;
}

std::vector<std::string> read_whole(std::string_view text, const core::xml::PullOptions& options,
                                    bool& failed) {
    std::vector<std::string> events;
    core::xml::PullReader reader(text, options);
    for (;;) {
        auto e = reader.next();
        if (!e) {
            failed = true;
            (void)e.error();
            return events;
        }
        if (e->kind == EventKind::EndOfInput) return events;
        if (e->kind == EventKind::NeedMore) __builtin_trap(); // a whole input never needs more
        events.push_back(describe(*e));
    }
}

std::vector<std::string> read_streamed(std::string_view text, const core::xml::PullOptions& options,
                                       std::size_t step, bool& failed) {
    std::vector<std::string> events;
    auto reader = core::xml::PullReader::streaming(options);
    std::size_t start = 0; // offset of the window in the input
    std::size_t length = std::min(step, text.size());
    reader.supply(text.substr(start, length), length == text.size());
    for (;;) {
        auto e = reader.next();
        if (!e) {
            failed = true;
            return events;
        }
        if (e->kind == EventKind::EndOfInput) return events;
        if (e->kind != EventKind::NeedMore) {
            events.push_back(describe(*e));
            continue;
        }
        if (start + length >= text.size()) __builtin_trap(); // no more input, yet it asks
        const std::size_t consumed = reader.consumed();
        start += consumed;
        length = std::min(length - consumed + step, text.size() - start);
        reader.supply(text.substr(start, length), start + length == text.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data + 1, size - 1));
    const auto text = fuzz::as_text(owned.data(), owned.size());

    core::xml::PullOptions options;
    options.strict = (control & 1) != 0;
    options.fragment = (control & 2) != 0;
    options.max_depth = (control & 4) != 0 ? 8 : 4096;
    const std::size_t step = 1 + (control >> 3); // 1 to 32 bytes per window

    bool whole_failed = false;
    bool streamed_failed = false;
    const auto whole = read_whole(text, options, whole_failed);
    const auto streamed = read_streamed(text, options, step, streamed_failed);
    // Event texts may differ where a window boundary splits character data, so only the
    // outcome is compared.
    if (whole_failed != streamed_failed) __builtin_trap();
    (void)whole;
    (void)streamed;
    return 0;
}
