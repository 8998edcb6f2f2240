// The Zarr store's readers of foreign bytes: v3 `zarr.json` and v2 `.zarray` documents, and the
// decoding of one chunk through the codec chain a document names.

#include <string>

#include "fuzz_support.hpp"
#include "zarr_store/chunk_codec.hpp"
#include "zarr_store/document.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto owned = fuzz::copy_bytes(fuzz::as_span(data, size));
    const auto text = fuzz::as_text(owned.data(), owned.size());
    // The document up to the first NUL; what follows is a chunk for it.
    const auto nul = text.find('\0');
    const std::string_view doc = text.substr(0, nul);
    const std::span<const std::uint8_t> chunk =
        nul == std::string_view::npos ? std::span<const std::uint8_t>{}
                                      : std::span(owned.data() + nul + 1, owned.size() - nul - 1);
    for (auto meta : {zarr_store::parse_v3_array(doc), zarr_store::parse_v2_array(doc, doc)}) {
        if (!meta) continue;
        // Keep decoded chunks small enough for the fuzzer's memory limit.
        if (meta->chunk_elements() * meta->element_size() > (64u << 20)) continue;
        auto decoded = zarr_store::decode_chunk(*meta, chunk);
        if (decoded && decoded->size() != meta->chunk_elements() * meta->element_size()) {
            __builtin_trap();
        }
        if (decoded) {
            auto again = zarr_store::encode_chunk(*meta, decoded->span());
            if (!again) __builtin_trap();
        }
        (void)zarr_store::pretty_json(zarr_store::array_document(*meta));
    }
    return 0;
}
