// Limits of the ChemStation open, on folders held in memory.
#include <cstring>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chrom/chemstation_dataset.hpp"
#include "core/error.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"

namespace tarnwhistle::chrom {
namespace {

// A version-30 signal file: a 1024-byte header and one record of three delta values.
core::Bytes ch30() {
    std::vector<std::uint8_t> b(1024, 0);
    b[0] = 2, b[1] = '3', b[2] = '0';
    b[4] = 12;
    std::memcpy(b.data() + 5, "LC DATA FILE", 12);
    b[267] = 3; // header blocks, big-endian at 264
    for (const std::uint8_t x : {0x10, 3, 0, 1, 0, 1, 0, 1, 0, 0})
        b.push_back(x);
    return *core::Bytes::copy_of(b);
}

TEST(ChemStationOpen, ChromatogramBodiesAreCappedTogether) {
    std::map<std::string, core::SourcePtr> files;
    for (const char* name : {"run.D/a.ch", "run.D/b.ch"})
        files.emplace(name, core::MemSource::from_bytes(name, ch30()));
    const auto fs = std::make_shared<core::MemFs>(files);
    const std::uint64_t both = 2 * ch30().size();
    const auto opened = ChemStationDataset::open(core::OpenRequest{"run.D", fs}, both);
    ASSERT_TRUE(opened) << core::error::display_error(opened.error());
    EXPECT_EQ((*opened)->trace_files().size(), 2u);
    const auto refused = ChemStationDataset::open(core::OpenRequest{"run.D", fs}, both - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core::error::display_error(refused.error()),
              fmt::format("chemstation: unsupported feature: more than {} bytes of signal files "
                          "in one data set",
                          both - 1));
}

} // namespace
} // namespace tarnwhistle::chrom
