// The whole open path over the module's registry: bytes with a file name, detection, the chosen
// format's open, then info, check, entries, every plane, table and trace. Readers are picked up
// as they join the registry. The input's last byte chooses the file name's extension.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "core/session/open.hpp"
#include "core/source/mem_fs.hpp"
#include "fuzz_support.hpp"
#include "lib/registry.hpp"

using namespace tarnwhistle;

namespace {

constexpr std::array<std::string_view, 32> kExtensions = {
    ".bin",  ".tif", ".tiff", ".ome.tif", ".xml", ".json", ".csv", ".txt", ".zip", ".gz",  ".xlsx",
    ".xls",  ".ods", ".mdb",  ".h5",      ".czi", ".lif",  ".nd2", ".fcs", ".abf", ".raw", ".mzML",
    ".wiff", ".vsi", ".eds",  ".xpt",     ".spc", ".dat",  ".ch",  ".oib", ".smr", ".mpr"};

// Reads every plane of an image, at most `budget` in all.
void read_planes(const core::Dataset& ds, const core::ImageInfo& image, std::size_t& budget) {
    const std::uint32_t sc = std::max<std::uint32_t>(image.size_c, 1);
    const std::uint32_t sz = std::max<std::uint32_t>(image.size_z, 1);
    const std::uint32_t st = std::max<std::uint32_t>(image.size_t, 1);
    for (std::uint32_t t = 0; t < st; ++t)
        for (std::uint32_t z = 0; z < sz; ++z)
            for (std::uint32_t c = 0; c < sc; ++c) {
                if (budget == 0) return;
                --budget;
                (void)ds.read_plane(image.index, core::PlaneIndex{c, z, t});
            }
}

void exercise(const core::Dataset& ds) {
    (void)ds.check_structure();
    (void)ds.check();
    (void)ds.entries();
    (void)ds.vendor();
    (void)ds.provenance();
    (void)ds.assurance();
    auto info = ds.info();
    if (!info) return;
    std::size_t plane_budget = 16;
    for (const auto& image : info->images)
        read_planes(ds, image, plane_budget);
    for (const auto& table : info->tables)
        (void)ds.read_table(table.index, 0, 4096);
    for (const auto& trace : info->traces) {
        const std::uint32_t sweeps = std::min<std::uint32_t>(trace.sweep_count, 4);
        for (std::uint32_t s = 0; s < std::max<std::uint32_t>(sweeps, 1); ++s)
            (void)ds.read_trace(trace.index, s, 0, 65'536);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A small plane limit, so a header that claims a huge plane is refused rather than read.
    setenv("TARNWHISTLE_MAX_PLANE_BYTES", "4194304", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto extension = kExtensions[in.ConsumeIntegralInRange<std::size_t>(0, 31)];
    const auto file = in.ConsumeRemainingBytes<std::uint8_t>();
    const std::string name = std::string("input") + std::string(extension);

    static const auto registry = native::registry::build_registry();
    const auto request = core::source::single_file_request(name, fuzz::mem_source(name, file));
    auto opened = core::session::open(registry, request);
    if (!opened) return 0;
    exercise(*opened->dataset);
    return 0;
}
