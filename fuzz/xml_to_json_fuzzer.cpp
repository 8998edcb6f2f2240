// XML metadata turned into a JSON vendor tree, and the tree written as text.

#include "core/json/writer.hpp"
#include "core/xml/to_json.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data, size));
    auto tree = core::xml::xml_to_json(fuzz::as_text(owned.data(), owned.size()));
    if (tree) (void)core::json::to_text(core::json::Value(std::move(*tree)));
    return 0;
}
