// The real RDML files of the sample collection, compared with Python's own zip and XML readers.

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/source/local_fs.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/python_fixtures.hpp"
#include "qpcr/dataset.hpp"
#include "qpcr/names.hpp"

namespace tarnwhistle::qpcr::dataset {
namespace {

// One line per data element: run id, react id, target id, stored cq (or "-"), adp and mdp counts.
constexpr std::string_view kOracle = R"(
import sys, zipfile, xml.etree.ElementTree as ET
src, out = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(src)
root = ET.fromstring(z.read(z.infolist()[0].filename))
ns = root.tag.split('}')[0] + '}' if '}' in root.tag else ''
with open(out, 'w') as f:
    for run in root.iter(ns + 'run'):
        for react in run.findall(ns + 'react'):
            for data in react.findall(ns + 'data'):
                tar = data.find(ns + 'tar').get('id')
                cq = data.findtext(ns + 'cq')
                f.write('%s|%s|%s|%s|%d|%d\n' % (run.get('id'), react.get('id'), tar,
                        repr(float(cq)) if cq is not None else '-',
                        len(data.findall(ns + 'adp')), len(data.findall(ns + 'mdp'))))
)";

std::vector<std::string> oracle_lines(const std::string& sample,
                                      const core::testing::TempDir& dir) {
    const auto script = dir.write("oracle.py", std::string(kOracle));
    const auto out = dir / "oracle.txt";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + sample + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string python_repr(double v) {
    // Python's repr of a float: the shortest round-trip digits, with ".0" for whole values.
    auto text = fmt::format("{}", v);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

TEST(QpcrSamples, RealRdmlFilesHoldEveryWellTargetCycleAndCq) {
    for (const std::string name : {"BioRad_qPCR_melt.rdml", "stepone_std.rdml"}) {
        const std::string path = std::string(TW_SAMPLES_DIR) + "/qpcr/" + name;
        core::testing::TempDir dir;
        const auto expected = oracle_lines(path, dir);
        ASSERT_FALSE(expected.empty()) << name;
        auto opened = open_dataset({path, core::LocalFs::shared()}, "rdml");
        ASSERT_TRUE(opened) << core::error::display_error(opened.error());
        const auto& document = (*opened)->document();
        // Plates name their reacts by number (1 … 96) or by well (A1 …).
        const auto first_react = expected.front().substr(expected.front().find('|') + 1);
        const bool by_well =
            !first_react.empty() && std::isalpha(static_cast<unsigned char>(first_react[0]));
        std::vector<std::string> lines;
        std::size_t cleared = 0;
        for (const auto& run : document.runs) {
            for (const auto& reaction : run.reactions) {
                for (const auto& entry : reaction.data) {
                    const auto stored = entry.cq ? entry.cq : entry.cq_stored;
                    if (entry.cq_stored) ++cleared;
                    const std::uint64_t number =
                        std::uint64_t{reaction.row} * run.plate_columns + reaction.column + 1;
                    const std::string react = by_well
                                                  ? well_name(run, reaction.row, reaction.column)
                                                  : std::to_string(number);
                    lines.push_back(
                        fmt::format("{}|{}|{}|{}|{}|{}", run.name, react, entry.target.value_or(""),
                                    stored ? python_repr(*stored) : "-",
                                    entry.amplification ? entry.amplification->cycles.size() : 0,
                                    entry.melt ? entry.melt->temperatures.size() : 0));
                }
            }
        }
        std::sort(lines.begin(), lines.end());
        auto want = expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(lines, want) << name;
        // Every Cq the file stores below its last cycle is reported as that Cq.
        const auto info = (*opened)->info();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->tables[0].row_count, expected.size());
        if (name == "stepone_std.rdml") {
            EXPECT_GT(cleared, 0u);
        }
    }
}

} // namespace
} // namespace tarnwhistle::qpcr::dataset
