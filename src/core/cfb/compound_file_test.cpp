#include "core/cfb/compound_file.hpp"

#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/testing/python_fixtures.hpp"

namespace tarnwhistle::core::cfb {
namespace {

using Buf = std::vector<std::uint8_t>;

std::string message(const Error& e) {
    return error::display_error(e);
}

void set16(Buf& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void set32(Buf& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const Buf& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

Buf pattern(std::size_t n, unsigned seed) {
    Buf b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * seed + i / 5 + seed) % 251);
    return b;
}

// A small compound-file writer: storages and streams given by path, streams below 4,096 bytes in
// the mini stream, siblings chained through their right links in the format's name order. It
// records where it put things so tests can damage them.
struct CfbWriter {
    struct Item {
        std::string path;
        bool storage = false;
        Buf data;
    };
    std::vector<Item> items;
    std::uint32_t shift = 9;

    struct Layout {
        Buf bytes;
        std::map<std::string, std::uint32_t> ids;   // path -> directory entry
        std::map<std::string, std::uint32_t> start; // path -> first (mini) sector
        std::uint32_t fat_start = 0, fat_count = 0, dir_start = 0, mini_fat_start = 0;
        std::size_t dir_offset(std::uint32_t id) const {
            const std::size_t ss = std::size_t{1} << shift;
            return (std::size_t{dir_start} + 1) * ss + id * 128; // directory sectors are contiguous
        }
        std::size_t fat_offset(std::uint32_t sector) const {
            const std::size_t ss = std::size_t{1} << shift;
            return (std::size_t{fat_start} + 1) * ss + sector * 4; // FAT sectors are contiguous
        }
        std::uint32_t shift = 9;
    };

    void add_storage(std::string path) { items.push_back({std::move(path), true, {}}); }
    void add_stream(std::string path, Buf data) {
        items.push_back({std::move(path), false, std::move(data)});
    }

    Layout write() const {
        const std::uint32_t ss = 1u << shift, per = ss / 4;
        Layout out;
        out.shift = shift;
        std::vector<std::uint32_t> fat;
        std::vector<Buf> sectors;
        auto alloc_chain = [&](const Buf& data) -> std::uint32_t {
            if (data.empty()) return ENDOFCHAIN;
            const std::uint32_t first = static_cast<std::uint32_t>(sectors.size());
            for (std::size_t at = 0; at < data.size(); at += ss) {
                Buf s(ss, 0);
                std::copy_n(data.begin() + at, std::min<std::size_t>(ss, data.size() - at),
                            s.begin());
                sectors.push_back(std::move(s));
                fat.push_back(static_cast<std::uint32_t>(sectors.size()));
            }
            fat.back() = ENDOFCHAIN;
            return first;
        };
        // Streams, the mini stream and the mini FAT.
        Buf mini_stream;
        std::vector<std::uint32_t> mini_fat;
        std::map<std::string, std::uint32_t> start;
        for (const Item& it : items) {
            if (it.storage) continue;
            if (it.data.size() >= 4096) {
                start[it.path] = alloc_chain(it.data);
            } else if (it.data.empty()) {
                start[it.path] = ENDOFCHAIN;
            } else {
                const std::uint32_t first = static_cast<std::uint32_t>(mini_fat.size());
                for (std::size_t at = 0; at < it.data.size(); at += 64) {
                    Buf s(64, 0);
                    std::copy_n(it.data.begin() + at,
                                std::min<std::size_t>(64, it.data.size() - at), s.begin());
                    mini_stream.insert(mini_stream.end(), s.begin(), s.end());
                    mini_fat.push_back(static_cast<std::uint32_t>(mini_fat.size() + 1));
                }
                mini_fat.back() = ENDOFCHAIN;
                start[it.path] = first;
            }
        }
        const std::uint32_t mini_stream_start = alloc_chain(mini_stream);
        Buf mini_fat_bytes;
        for (std::uint32_t v : mini_fat)
            for (int i = 0; i < 4; ++i)
                mini_fat_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        const std::uint32_t mini_fat_start = alloc_chain(mini_fat_bytes);
        const std::uint32_t mini_fat_sectors =
            static_cast<std::uint32_t>((mini_fat_bytes.size() + ss - 1) / ss);

        // Directory: entry 0 is the root, then the items in order.
        struct Node {
            std::string name;
            int type;
            std::vector<std::uint32_t> children;
        };
        std::vector<Node> nodes{{"Root Entry", 5, {}}};
        std::map<std::string, std::uint32_t> ids{{"", 0}};
        for (const Item& it : items) {
            const auto slash = it.path.rfind('/');
            const std::string parent = slash == std::string::npos ? "" : it.path.substr(0, slash);
            const std::uint32_t id = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back({it.path.substr(slash == std::string::npos ? 0 : slash + 1),
                             it.storage ? 1 : 2,
                             {}});
            nodes[ids.at(parent)].children.push_back(id);
            ids[it.path] = id;
        }
        Buf dir(((nodes.size() * 128 + ss - 1) / ss) * ss, 0);
        for (std::size_t id = nodes.size(); id < dir.size() / 128; ++id) {
            set32(dir, id * 128 + 68, NOSTREAM);
            set32(dir, id * 128 + 72, NOSTREAM);
            set32(dir, id * 128 + 76, NOSTREAM);
        }
        auto upper = [](std::string s) {
            for (char& c : s)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return s;
        };
        for (std::size_t id = 0; id < nodes.size(); ++id) {
            set32(dir, id * 128 + 68, NOSTREAM);
            set32(dir, id * 128 + 72, NOSTREAM);
        }
        for (std::size_t id = 0; id < nodes.size(); ++id) {
            Node& node = nodes[id];
            const std::size_t at = id * 128;
            for (std::size_t i = 0; i < node.name.size(); ++i)
                dir[at + 2 * i] = static_cast<std::uint8_t>(node.name[i]);
            set16(dir, at + 64, static_cast<std::uint32_t>(2 * node.name.size() + 2));
            dir[at + 66] = static_cast<std::uint8_t>(node.type);
            dir[at + 67] = 1;
            std::sort(node.children.begin(), node.children.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                          const auto& x = nodes[a].name;
                          const auto& y = nodes[b].name;
                          return x.size() != y.size() ? x.size() < y.size() : upper(x) < upper(y);
                      });
            set32(dir, at + 76, node.children.empty() ? NOSTREAM : node.children[0]);
            for (std::size_t c = 0; c + 1 < node.children.size(); ++c)
                set32(dir, node.children[c] * 128 + 72, node.children[c + 1]);
            set32(dir, at + 100, static_cast<std::uint32_t>(id));
            set32(dir, at + 108, static_cast<std::uint32_t>(1000 + id));
        }
        set32(dir, 116, mini_stream_start);
        set32(dir, 120, static_cast<std::uint32_t>(mini_stream.size()));
        for (const Item& it : items) {
            if (it.storage) continue;
            const std::size_t at = ids.at(it.path) * 128;
            set32(dir, at + 116, start.at(it.path));
            set32(dir, at + 120, static_cast<std::uint32_t>(it.data.size()));
        }
        const std::uint32_t dir_start = alloc_chain(dir);

        // FAT and DIFAT sectors at the end, sized so that they also cover themselves.
        std::uint32_t fat_count = 1, difat_count = 0;
        for (;;) {
            difat_count = fat_count > 109 ? (fat_count - 109 + per - 2) / (per - 1) : 0;
            if (std::uint64_t{fat_count} * per >= sectors.size() + fat_count + difat_count) break;
            ++fat_count;
        }
        const std::uint32_t fat_start = static_cast<std::uint32_t>(sectors.size());
        const std::uint32_t difat_start = fat_start + fat_count;
        fat.resize(std::size_t{fat_count} * per, FREESECT);
        for (std::uint32_t i = 0; i < fat_count; ++i)
            fat[fat_start + i] = FATSECT;
        for (std::uint32_t i = 0; i < difat_count; ++i)
            fat[difat_start + i] = DIFSECT;
        for (std::uint32_t i = 0; i < fat_count; ++i) {
            Buf s(ss, 0);
            for (std::uint32_t k = 0; k < per; ++k)
                set32(s, 4 * k, fat[std::size_t{i} * per + k]);
            sectors.push_back(std::move(s));
        }
        Buf header(ss, 0);
        const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::copy_n(sig, 8, header.begin());
        set16(header, 24, 0x3E);
        set16(header, 26, shift == 9 ? 3 : 4);
        set16(header, 28, 0xFFFE);
        set16(header, 30, shift);
        set16(header, 32, 6);
        set32(header, 44, fat_count);
        set32(header, 48, dir_start);
        set32(header, 56, 4096);
        set32(header, 60, mini_fat_start);
        set32(header, 64, mini_fat_sectors);
        set32(header, 68, difat_count ? difat_start : ENDOFCHAIN);
        set32(header, 72, difat_count);
        for (std::uint32_t i = 0; i < 109; ++i)
            set32(header, 76 + 4 * i, i < fat_count ? fat_start + i : FREESECT);
        for (std::uint32_t d = 0; d < difat_count; ++d) {
            Buf s(ss, 0xFF);
            for (std::uint32_t k = 0; k + 1 < per; ++k) {
                const std::uint32_t f = 109 + d * (per - 1) + k;
                if (f < fat_count) set32(s, 4 * k, fat_start + f);
            }
            set32(s, ss - 4, d + 1 < difat_count ? difat_start + d + 1 : ENDOFCHAIN);
            sectors.push_back(std::move(s));
        }
        out.bytes = header;
        for (const Buf& s : sectors)
            out.bytes.insert(out.bytes.end(), s.begin(), s.end());
        out.ids = ids;
        out.start = start;
        out.fat_start = fat_start;
        out.fat_count = fat_count;
        out.dir_start = dir_start;
        out.mini_fat_start = mini_fat_start;
        return out;
    }
};

Result<CompoundFile> open_bytes(const Buf& bytes) {
    return CompoundFile::open(*testing::source_of(bytes, "t.cfb"), "test-cfb");
}

Buf read_all(const CompoundFile& cf, const Buf& bytes, const CfbEntry& e) {
    auto data = cf.read_stream(*testing::source_of(bytes), e, UINT64_MAX);
    EXPECT_TRUE(data) << e.path << ": " << message(data.error());
    return data ? Buf(data->span().begin(), data->span().end()) : Buf();
}

// olefile's listing of a file: one line per storage or stream, "kind path size crc32".
constexpr const char* kOlefileLister = R"PY(
import olefile, sys, zlib
ole = olefile.OleFileIO(sys.argv[1] + '/f.cfb')
lines = []
for parts in ole.listdir(streams=True, storages=True):
    path = '/'.join(parts)
    if ole.get_type(path) == olefile.STGTY_STREAM:
        data = ole.openstream(path).read()
        lines.append('1 %s %d %08x' % (path, len(data), zlib.crc32(data)))
    else:
        lines.append('0 %s 0 00000000' % path)
open(sys.argv[1] + '/list.txt', 'w').write('\n'.join(sorted(lines)) + '\n')
)PY";

void expect_same_as_olefile(const Buf& bytes) {
    testing::TempDir dir;
    {
        std::ofstream(dir / "f.cfb", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(testing::run_python(kOlefileLister, dir));
    std::ifstream in(dir / "list.txt");
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
        expected.push_back(line);

    auto cf = open_bytes(bytes);
    ASSERT_TRUE(cf) << message(cf.error());
    EXPECT_TRUE(cf->warnings().empty());
    std::vector<std::string> ours;
    for (const CfbEntry& e : cf->entries()) {
        if (e.path.empty()) continue; // olefile does not list the root
        if (e.kind == EntryKind::Storage) {
            ours.push_back(fmt::format("0 {} 0 00000000", e.path));
        } else {
            const Buf data = read_all(*cf, bytes, e);
            ours.push_back(fmt::format("1 {} {} {:08x}", e.path, data.size(),
                                       crc32(0, data.data(), static_cast<uInt>(data.size()))));
        }
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, expected);
}

CfbWriter sample_writer() {
    CfbWriter w;
    w.add_stream("Contents", pattern(100, 3));
    w.add_storage("Data");
    w.add_stream("Data/small", pattern(4095, 5));
    w.add_stream("Data/large", pattern(4096, 7));
    w.add_storage("Data/Nested");
    w.add_stream("Data/Nested/Trace", pattern(70000, 11));
    w.add_stream("Empty", {});
    return w;
}

TEST(CompoundFile, ListingAndStreamsAgreeWithOlefile) {
    const CfbWriter w = sample_writer();
    const auto layout = w.write();
    expect_same_as_olefile(layout.bytes);

    auto cf = open_bytes(layout.bytes);
    ASSERT_TRUE(cf);
    std::vector<std::string> paths;
    for (const CfbEntry& e : cf->entries())
        paths.push_back(e.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"", "Contents", "Data", "Data/Nested", "Data/Nested/Trace",
                                        "Data/large", "Data/small", "Empty"}));
    for (const CfbWriter::Item& it : w.items) {
        if (it.storage) continue;
        const CfbEntry* e = find_entry(cf->entries(), it.path);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(read_all(*cf, layout.bytes, *e), it.data) << it.path;
    }
    // Below the cutoff a stream lives in the mini stream; at the cutoff it has its own sectors.
    auto small = cf->stream_chain(*find_entry(cf->entries(), "Data/small"));
    ASSERT_TRUE(small);
    EXPECT_FALSE(*small);
    auto large = cf->stream_chain(*find_entry(cf->entries(), "Data/large"));
    ASSERT_TRUE(large && *large);
    EXPECT_EQ((*large)->size(), 8u);
    // A prefix read.
    auto head = cf->read_stream(*testing::source_of(layout.bytes),
                                *find_entry(cf->entries(), "data/nested/trace"), 1000);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 1000u);
    EXPECT_EQ(find_entry(cf->entries(), "DATA"), nullptr); // a storage is never returned
    EXPECT_EQ(find_entry(cf->entries(), "CONTENTS")->path, "Contents");
    EXPECT_EQ(find_entry(cf->entries(), "Contents")->modified, 1000u + layout.ids.at("Contents"));
}

TEST(CompoundFile, FourKibSectorsAgreeWithOlefile) {
    CfbWriter w = sample_writer();
    w.shift = 12;
    expect_same_as_olefile(w.write().bytes);
}

TEST(CompoundFile, DifatChainAgreesWithOlefile) {
    // More than 109 FAT sectors: the rest are listed in DIFAT sectors.
    CfbWriter w;
    w.add_stream("Big", pattern(7'400'000, 13));
    w.add_stream("Tiny", pattern(10, 17));
    const auto layout = w.write();
    ASSERT_GT(layout.fat_count, 109u);
    expect_same_as_olefile(layout.bytes);
}

TEST(CompoundFile, HeaderDamageFailsWithItsTexts) {
    const Buf good = sample_writer().write().bytes;
    const std::string prefix = "test-cfb: corrupt file: ";
    struct Case {
        const char* what;
        Buf bytes;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({"511 bytes", Buf(good.begin(), good.begin() + 511),
                     "not a compound file (no D0 CF 11 E0 signature)"});
    Buf sig = good;
    sig[7] = 0;
    cases.push_back({"signature", sig, "not a compound file (no D0 CF 11 E0 signature)"});
    Buf shift = good;
    set16(shift, 30, 10);
    cases.push_back({"shift", shift,
                     "compound file sector shift 10 / mini sector shift 6 (expected 9 or 12 / 6)"});
    Buf count(1024, 0);
    std::copy_n(good.begin(), 512, count.begin());
    set32(count, 44, 4);
    cases.push_back({"FAT count", count, "4 FAT sectors in a 1024-byte file"});
    for (const Case& c : cases) {
        auto cf = open_bytes(c.bytes);
        ASSERT_FALSE(cf) << c.what;
        EXPECT_EQ(message(cf.error()), prefix + c.text) << c.what;
    }
    // Three FAT sectors fit a 1,024-byte file: the count check passes and a later step fails.
    set32(count, 44, 3);
    auto three = open_bytes(count);
    ASSERT_FALSE(three);
    EXPECT_EQ(message(three.error()).find("FAT sectors in a"), std::string::npos);
}

TEST(CompoundFile, FreeHeaderDifatSlotIsSkipped) {
    CfbWriter w;
    w.add_stream("Wide", pattern(80'000, 3)); // two FAT sectors
    auto layout = w.write();
    ASSERT_EQ(layout.fat_count, 2u);
    set32(layout.bytes, 76 + 8, get32(layout.bytes, 76 + 4));
    set32(layout.bytes, 76 + 4, FREESECT);
    auto cf = open_bytes(layout.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(read_all(*cf, layout.bytes, *find_entry(cf->entries(), "Wide")), w.items[0].data);
}

TEST(CompoundFile, FatSectorOutsideTheFileWarnsAndCutsChains) {
    CfbWriter w;
    w.add_stream("Wide", pattern(80'000, 3));
    auto layout = w.write();
    set32(layout.bytes, 76 + 4, 99'999);
    auto cf = open_bytes(layout.bytes);
    ASSERT_TRUE(cf) << message(cf.error());
    EXPECT_EQ(cf->warnings(),
              std::vector<std::string>{"FAT sector 99999 lies past the end of the file"});
    auto data = cf->read_stream(*testing::source_of(layout.bytes),
                                *find_entry(cf->entries(), "Wide"), UINT64_MAX);
    ASSERT_FALSE(data);
    EXPECT_EQ(message(data.error()), "test-cfb: corrupt file: stream Wide: 66048 of 80000 bytes "
                                     "reachable through its sector chain");
    auto chain = cf->stream_chain(*find_entry(cf->entries(), "Wide"));
    ASSERT_FALSE(chain);
    EXPECT_EQ(
        message(chain.error()),
        "test-cfb: corrupt file: stream Wide: 129 of 157 sectors reachable through its chain");
}

TEST(CompoundFile, ChainDamageFailsReads) {
    const auto layout = sample_writer().write();
    const std::uint32_t trace = layout.start.at("Data/Nested/Trace");
    const std::string prefix = "test-cfb: corrupt file: ";
    struct Case {
        const char* what;
        std::string path;
        std::function<void(Buf&)> damage;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"loop", "Data/Nested/Trace",
         [&](Buf& b) { set32(b, layout.fat_offset(trace + 3), trace + 1); },
         fmt::format("compound-file sector chain loops at sector {}", trace + 1)},
        {"beyond the FAT", "Data/Nested/Trace",
         [&](Buf& b) { set32(b, layout.fat_offset(trace + 3), 5000); },
         "sector 5000 is beyond the FAT (truncated or corrupt)"},
        {"past the end", "Data/Nested/Trace",
         [&](Buf& b) {
             set32(b, layout.fat_offset(trace + 3), 250);
             set32(b, layout.fat_offset(250), ENDOFCHAIN);
         },
         "stream Data/Nested/Trace runs past the end of the file (truncated)"},
        {"mini loop", "Data/small",
         [&](Buf& b) {
             const std::uint32_t m = layout.start.at("Data/small");
             const std::size_t at = (std::size_t{layout.mini_fat_start} + 1) * 512 + 4 * (m + 2);
             set32(b, at, m);
         },
         "mini-stream chain loops"},
        {"mini sector outside", "Data/small",
         [&](Buf& b) { set32(b, layout.dir_offset(layout.ids.at("Data/small")) + 116, 120); },
         "stream Data/small: mini sector 120 outside the mini stream"},
        {"mini beyond", "Data/small",
         [&](Buf& b) { set32(b, layout.dir_offset(layout.ids.at("Data/small")) + 116, 5000); },
         "mini sector beyond the mini FAT"},
    };
    for (const Case& c : cases) {
        Buf bytes = layout.bytes;
        c.damage(bytes);
        auto cf = open_bytes(bytes);
        ASSERT_TRUE(cf) << c.what << ": " << message(cf.error());
        auto data = cf->read_stream(*testing::source_of(bytes), *find_entry(cf->entries(), c.path),
                                    UINT64_MAX);
        ASSERT_FALSE(data) << c.what;
        EXPECT_EQ(message(data.error()), prefix + c.text) << c.what;
    }
}

TEST(CompoundFile, DirectoryDamageBecomesWarnings) {
    const auto layout = sample_writer().write();
    const std::uint32_t contents = layout.ids.at("Contents"), empty = layout.ids.at("Empty");
    // Two siblings naming each other: one loop warning, the walk ends.
    Buf loop = layout.bytes;
    set32(loop, layout.dir_offset(empty) + 68, contents);
    auto cf = open_bytes(loop);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->warnings(), std::vector<std::string>{fmt::format(
                                  "directory entry {} reached twice (loop)", contents)});

    Buf range = layout.bytes;
    set32(range, layout.dir_offset(empty) + 68, 400);
    range[layout.dir_offset(layout.ids.at("Data")) + 66] = 3;
    cf = open_bytes(range);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->warnings(),
              (std::vector<std::string>{
                  fmt::format("directory entry {} (Data) has type 3", layout.ids.at("Data")),
                  "directory entry 400 out of range"}));
    EXPECT_EQ(find_entry(cf->entries(), "Data/small"), nullptr); // children of an unknown type
    EXPECT_NE(find_entry(cf->entries(), "Contents"), nullptr);

    Buf mini = layout.bytes;
    set32(mini, 64, 3);
    cf = open_bytes(mini);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->warnings(),
              std::vector<std::string>{"mini FAT chain has 1 sectors, header says 3"});
}

TEST(CompoundFile, VersionThreeIgnoresTheSizeHighHalf) {
    auto layout = sample_writer().write();
    set32(layout.bytes, layout.dir_offset(layout.ids.at("Contents")) + 124, 7);
    auto cf = open_bytes(layout.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(find_entry(cf->entries(), "Contents")->size, 100u);
}

TEST(CompoundFile, HugeDeclaredSizeAllocatesOnlyWhatTheChainReaches) {
    CfbWriter w;
    w.shift = 12;
    w.add_stream("S", pattern(5000, 3));
    auto layout = w.write();
    const std::size_t at = (std::size_t{layout.dir_start} + 1) * 4096 + layout.ids.at("S") * 128;
    set32(layout.bytes, at + 124, 0x40); // 256 GiB and a bit
    auto cf = open_bytes(layout.bytes);
    ASSERT_TRUE(cf);
    auto data = cf->read_stream(*testing::source_of(layout.bytes), *find_entry(cf->entries(), "S"),
                                UINT64_MAX);
    ASSERT_FALSE(data);
    EXPECT_EQ(message(data.error()), "test-cfb: corrupt file: stream S: 8192 of 274877911944 bytes "
                                     "reachable through its sector chain");
}

} // namespace
} // namespace tarnwhistle::core::cfb

namespace tarnwhistle::core::cfb {
namespace {

// Damaged files never crash or read out of bounds (run under the sanitizers in CI).
TEST(CompoundFileRobustness, MutatedFilesFailCleanly) {
    const Buf good = sample_writer().write().bytes;
    std::uint32_t x = 88172645u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 500; ++round) {
        Buf bytes = good;
        // Most damage goes to the header, FAT and directory, which sit in the first and last
        // sectors of this layout.
        for (int f = 0; f < 4; ++f) {
            const std::size_t at = next() % 2 ? next() % 1024 : bytes.size() - 1 - next() % 4096;
            bytes[at] = static_cast<std::uint8_t>(next());
        }
        const auto source = testing::source_of(bytes);
        auto cf = CompoundFile::open(*source, "test-cfb");
        if (!cf) continue;
        for (const CfbEntry& e : cf->entries()) {
            if (e.kind != EntryKind::Stream) continue;
            (void)cf->read_stream(*source, e, 1 << 20);
            (void)cf->stream_chain(e);
        }
    }
}

} // namespace
} // namespace tarnwhistle::core::cfb
