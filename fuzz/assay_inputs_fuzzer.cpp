// The assay inputs people write: layout text, long-form well tables, well lists, the embedded
// layouts of a table's extra and the assay options, all over one text.

#include "assay/data.hpp"
#include "assay/layout.hpp"
#include "core/json/parse.hpp"
#include "fuzz_support.hpp"
#include "lib/json/requests/assay_request_reader.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data, size));
    const auto text = fuzz::as_text(owned.data(), owned.size());

    (void)assay::layout::parse_layout_text(text, "fuzz");
    if (assay::data::looks_like_long_table(text)) (void)assay::data::parse_long_table(text, "fuzz");
    (void)assay::data::parse_wells(text.substr(0, 256));
    if (auto value = core::json::parse(text)) {
        (void)assay::layout::embedded_layout(*value);
        if (const auto* object = value->as_object())
            (void)native::json::read_assay_options("assay", *object);
    }
    return 0;
}
