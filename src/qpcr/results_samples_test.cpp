// The results exports of the sample collection, compared with what Python's csv module and
// openpyxl read from the same files: every result line with its position, target and Cq.

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/python_fixtures.hpp"
#include "qpcr/results_export.hpp"

namespace tarnwhistle::qpcr::results {
namespace {

// Prints "row|column|target|cq" per result line; a Cq that is no number prints "-".
constexpr std::string_view kOracle = R"(
import sys, csv, io
src, out = sys.argv[1], sys.argv[2]
def pos(w):
    w = w.strip()
    return (ord(w[0]) - 65, int(w[1:]) - 1)
def num(v):
    try:
        f = float(v)
        return repr(f) if f == f and abs(f) != float('inf') else '-'
    except (TypeError, ValueError):
        return '-'
lines = []
if src.endswith('.csv'):
    rows = list(csv.reader(open(src, encoding='utf-8-sig')))
    h = rows[0]
    for r in rows[1:]:
        if not r[h.index('Well')].strip():
            break
        lines.append((pos(r[h.index('Well')]), r[h.index('Target')], num(r[h.index('Cq')])))
elif src.endswith('.xlsx'):
    import openpyxl
    ws = openpyxl.load_workbook(src, read_only=True)['Results']
    rows = [list(r) for r in ws.iter_rows(values_only=True)]
    i = next(i for i, r in enumerate(rows) if r and r[0] == 'Well')
    h = rows[i]
    ct = h.index('CRT') if 'CRT' in h else h.index('CT')
    for r in rows[i + 1:]:
        if not r or r[0] is None:
            break
        lines.append((pos(r[h.index('Well Position')]), r[h.index('Target Name')], num(r[ct])))
else:
    text = open(src, encoding='utf-8').read().replace('\r', '')
    block = text.split('[Results]\n')[1].split('\n\n')[0].split('\n[')[0]
    rows = [l.split('\t') for l in block.split('\n') if l]
    h = rows[0]
    for r in rows[1:]:
        lines.append((pos(r[h.index('Well Position')]), r[h.index('Target Name')], num(r[h.index('CT')])))
with open(out, 'w') as f:
    for (row, col), target, cq in lines:
        f.write('%d|%d|%s|%s\n' % (row, col, target, cq))
)";

std::vector<std::string> oracle(const std::string& sample, const core::testing::TempDir& dir) {
    const auto script = dir.write("oracle.py", std::string(kOracle));
    const auto out = dir / "oracle.txt";
    const auto command = fmt::format("/usr/bin/python3 '{}' '{}' '{}'", script, sample, out);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ResultsSamples, EveryResultLineKeepsTheVendorsCq) {
    const std::string base = std::string(TW_SAMPLES_DIR) + "/qpcr/";
    const struct {
        std::string file;
        Dialect dialect;
    } cases[] = {
        {"pcrd/sam_2024-03-25_06-10-54_Connect.Quantification-Cq-Results.csv",
         Dialect::BioRadCfxExport},
        {"pcrd/sam_2024-12-10_11-47-51_CFX96_GAPDH-02.Quantification-Cq-Results.csv",
         Dialect::BioRadCfxExport},
        {"appbio_quantstudio_example08.xlsx", Dialect::AppliedBiosystemsExport},
        {"appbio_quantstudio_example01.txt", Dialect::AppliedBiosystemsExport},
    };
    for (const auto& c : cases) {
        core::testing::TempDir dir;
        const auto path = base + c.file;
        const auto expected = oracle(path, dir);
        ASSERT_FALSE(expected.empty()) << c.file;
        const auto bytes = core::testing::read_file(path);
        auto document = read_results_export(path, bytes);
        ASSERT_TRUE(document) << c.file << ": " << core::error::display_error(document.error());
        EXPECT_EQ(document->dialect, c.dialect) << c.file;
        std::vector<std::string> got;
        for (const auto& reaction : document->runs.at(0).reactions) {
            for (const auto& data : reaction.data) {
                got.push_back(fmt::format("{}|{}|{}|{}", reaction.row, reaction.column,
                                          data.target.value_or(""),
                                          data.cq ? fmt::format("{}", *data.cq) : "-"));
            }
        }
        auto sorted = expected;
        // The reader orders wells by position; lines of one well keep their order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const std::string& a, const std::string& b) {
                             auto key = [](const std::string& s) {
                                 const auto bar = s.find('|');
                                 const auto bar2 = s.find('|', bar + 1);
                                 return std::pair{std::stoi(s.substr(0, bar)),
                                                  std::stoi(s.substr(bar + 1, bar2))};
                             };
                             return key(a) < key(b);
                         });
        // Python prints floats with repr, the reader with fmt: both are the shortest round trip.
        for (auto& line : sorted) {
            const auto dot = line.rfind(".0");
            if (dot != std::string::npos && dot + 2 == line.size()) line.resize(dot);
        }
        EXPECT_EQ(got, sorted) << c.file;
    }
}

} // namespace
} // namespace tarnwhistle::qpcr::results
