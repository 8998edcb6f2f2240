// ZVI tag streams: typed values, counts and ids, and their JSON form.

#include "fuzz_support.hpp"
#include "zvi/tags.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::copy_bytes(fuzz::as_span(data, size));
    auto set = zvi::tags::parse_tags(bytes.span());
    if (!set) return 0;
    (void)zvi::tags::tags_json(*set);
    (void)zvi::tags::tag_text(*set, 1284);
    (void)zvi::tags::tag_number(*set, 300);
    return 0;
}
