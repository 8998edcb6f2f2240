// The scan index rows, scan event records, segment/event table and record column headers of a
// .raw file, decoded from the input for the file version its first byte selects, and the filter
// text of every event that decodes.

#include "fuzz_support.hpp"
#include "thermo/event.hpp"
#include "thermo/layout.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::thermo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t version = 57 + data[0] % 10;
    const auto bytes = fuzz::copy_bytes(fuzz::as_span(data + 1, size - 1));
    const auto span = bytes.span();
    {
        bytes::RawCursor c(span, 100);
        for (int i = 0; i < 64; ++i)
            if (!layout::decode_index_row(c, version)) break;
    }
    {
        bytes::RawCursor c(span, 100);
        for (int i = 0; i < 64; ++i) {
            auto e = event::decode_scan_event(c, version);
            if (!e) break;
            (void)event::compose_filter_text(*e, 4, (data[0] & 0x80) != 0);
        }
    }
    {
        bytes::RawCursor c(span, 100);
        (void)event::read_method_table(c, version);
    }
    {
        bytes::RawCursor c(span, 100);
        auto columns = layout::read_record_columns(c);
        if (columns) {
            for (int i = 0; i < 16; ++i)
                if (!layout::decode_record(*columns, c)) break;
            (void)layout::record_width(*columns);
        }
    }
    return 0;
}
