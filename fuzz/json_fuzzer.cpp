// The strict JSON reader: the whole-text parse, and the token loop with skip_value.

#include "core/json/parse.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data, size));
    const auto text = fuzz::as_text(owned.data(), owned.size());

    auto value = core::json::parse(text);
    if (value) {
        // What was read writes back and reads again to the same text.
        const auto written = core::json::to_text(*value);
        auto again = core::json::parse(written);
        if (!again || core::json::to_text(*again) != written) __builtin_trap();
    } else {
        (void)value.error().text();
    }

    // Token by token, skipping the members of every other object.
    core::json::Reader reader(text);
    bool skip = false;
    for (int i = 0; i < 1'000'000; ++i) {
        auto token = reader.next();
        if (!token || token->kind == core::json::TokenKind::End) break;
        if (token->kind == core::json::TokenKind::Key && (skip = !skip)) {
            if (!reader.skip_value()) break;
        }
    }
    return 0;
}
