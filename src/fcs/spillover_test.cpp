// The FCS file's own matrix keywords, matrix preparation, and compensation against numpy.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/error.hpp"
#include "core/source/temp_dir_for_tests.hpp"
#include "core/testing/oracle.hpp"
#include "fcs/gating_fcs_queries.hpp"
#include "fcs/spillover.hpp"

namespace tarnwhistle::fcs::gating {
namespace {

file::FcsDataSet data_set(const std::vector<std::string>& names, const std::string& text,
                          const std::string& supplemental = "") {
    file::FcsDataSet ds;
    std::string all = "/" + text;
    for (std::size_t i = 0; i < names.size(); ++i)
        all += fmt::format("$P{}N/{}/", i + 1, names[i]);
    ds.keywords = keywords::KeywordList::parse(
        {reinterpret_cast<const std::uint8_t*>(all.data()), all.size()}, '/');
    for (std::size_t i = 0; i < names.size(); ++i)
        ds.parameters.push_back(
            keywords::parameter(ds.keywords, static_cast<std::uint32_t>(i + 1)));
    if (!supplemental.empty()) {
        const std::string s = "/" + supplemental;
        ds.supplemental = file::KeywordSegment{};
        ds.supplemental->keywords = keywords::KeywordList::parse(
            {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}, '/');
    }
    return ds;
}

TEST(FileSpillover, KeywordsAreSearchedAndCheckedInOrder) {
    struct Case {
        std::vector<std::string> params;
        std::string text;
        std::optional<std::string> keyword;
        std::vector<std::string> names;
    };
    const std::vector<std::string> fl = {"FL1-A", "FL2-A"};
    const std::vector<Case> cases = {
        {fl, "$SPILLOVER/2,FL1-A,FL2-A,1,0.1,0.05,1/", "$SPILLOVER", fl},
        {{"FSC", "SSC", "FL1-A", "FL2-A"}, "$SPILLOVER/2,3,4,1,0.1,0.05,1/", "$SPILLOVER", fl},
        {{"FSC", "SSC", "FL1-A", "FL2-A"},
         "$SPILLOVER/2,X,4,1,0.1,0.05,1/",
         "$SPILLOVER",
         {"X", "4"}},
        {fl, "$SPILL/2,FL1-A,FLX,1,0,0,1/SPILL/2,FL1-A,FL2-A,1,0,0,1/", "SPILL", fl},
        {fl, "$SPILL/2, FL1-A,FL2-A,1,0,0,1/", std::nullopt, {}},
        {fl, "$SPILLOVER/0/$SPILL/4097,a/SPILL/-2,FL1-A,FL2-A,1,0,0,1/", std::nullopt, {}},
        {fl, "$SPILLOVER/2,FL1-A,FL2-A,1,x,0,1/$COMP/2,1,0.1,0.05,1/", "$COMP", {}},
        {fl, "$spillover/2,FL1-A,FL2-A,1,0,0,1/", "$SPILLOVER", fl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = compensation::file_spillover(data_set(c.params, c.text));
        ASSERT_EQ(found.has_value(), c.keyword.has_value());
        if (!found) continue;
        EXPECT_EQ(found->keyword, *c.keyword);
        EXPECT_EQ(found->names, c.names);
    }
    const auto comp = data_set(fl, "$COMP/2,1,0.1,0.05,1/");
    EXPECT_TRUE(compensation::file_spillover(comp));
    EXPECT_FALSE(compensation::comp_keyword(comp));
    const auto record =
        compensation::comp_keyword(data_set(fl, "$SPILLOVER/2,FL1-A,FL2-A,1,0.1,0.05,1/"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->matrix, (Matrix{{1, 0.1}, {0.05, 1}}));
}

TEST(FileSpillover, ReaderQueriesOnTheDataSet) {
    auto ds = data_set({"a", "b", "c"}, "$P1B/16/$P2B/16/$P3B/32/", "BDSpectral Unmixed/yes/");
    ds.datatype = keywords::DataType::I;
    EXPECT_EQ(dataset::event_width(ds), 8u);
    EXPECT_EQ(vendor::bd_spectral_unmixed(ds), "yes");
    auto odd = data_set({"a"}, "$P1B/12/");
    odd.datatype = keywords::DataType::I;
    EXPECT_EQ(dataset::event_width(odd), std::nullopt);
    odd.parameters[0].datatype = keywords::DataType::A;
    EXPECT_EQ(dataset::event_width(odd), 12u);
}

TEST(Compensation, PreparationRefusesUnusableMatrices) {
    const std::vector<std::pair<CompensationMatrix, std::string>> cases = {
        {{"E", {}, {}, {}}, "compensation matrix E is empty"},
        {{"R", {"a", "b"}, {"a", "b"}, {{1, 0}, {0}}},
         "compensation matrix R: every row needs 2 coefficients"},
        {{"N", {"a"}, {"a"}, {{NAN}}}, "compensation matrix N holds a non-finite coefficient"},
        {{"W", {"a", "b"}, {}, {{1, 0}, {0, 1}, {1, 1}}},
         "compensation matrix W has more rows (3) than detectors (2)"},
        {{"S", {"a", "b"}, {"a", "b"}, {{1, 1}, {1, 1}}}, "compensation matrix S is singular"},
        {{"T", {"a", "b"}, {"a", "b"}, {{1, 2}, {2, 4.000000000000001}}},
         "compensation matrix T is singular"},
        {{"K", {"a", "b", "c"}, {"x", "y"}, {{1, 2, 3}, {2, 4, 6}}},
         "spectral matrix K is rank-deficient (its rows are not independent)"},
    };
    for (const auto& [m, message] : cases) {
        const auto p = compensation::prepare(m);
        ASSERT_FALSE(p) << message;
        EXPECT_EQ(p.error(), message);
    }
}

TEST(Compensation, InPlaceSkipsZerosAndSpreadsNaN) {
    const CompensationMatrix m{
        "$SPILLOVER", {"FL1-A", "FL2-A"}, {"FL1-A", "FL2-A"}, {{1, 0.1}, {0.05, 1}}};
    const ParameterNames names{{"FL1-A", "FL2-A"}, {std::nullopt, std::nullopt}};
    std::vector<std::vector<double>> cols = {{110, 100, 0, NAN}, {30, 10, 0, 5}};
    ASSERT_TRUE(compensation::apply(m, names, cols));
    EXPECT_NEAR(cols[0][0], 109.045, 1e-3);
    EXPECT_NEAR(cols[1][0], 19.095, 1e-3);
    EXPECT_NEAR(cols[0][1], 100, 1e-12);
    EXPECT_NEAR(cols[1][1], 0, 1e-12);
    EXPECT_EQ(cols[0][2], 0);
    EXPECT_FALSE(std::signbit(cols[0][2]));
    EXPECT_TRUE(std::isnan(cols[0][3]) && std::isnan(cols[1][3]));
    const ParameterNames other{{"FL1-A", "PE-A"}, {std::nullopt, std::nullopt}};
    const auto missing = compensation::apply(m, other, cols);
    ASSERT_FALSE(missing);
    EXPECT_NE(core::error::display_error(missing.error())
                  .find("compensation matrix $SPILLOVER names FL2-A, which is not a parameter of "
                        "this file"),
              std::string::npos);
}

// numpy inverts the square matrices and solves the least-squares unmixing of the wide ones.
TEST(Compensation, AgreesWithNumpy) {
    const bool numpy = std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0;
    TW_REQUIRE_ORACLE(numpy, "python3-numpy");
    const std::vector<CompensationMatrix> matrices = {
        {"sq",
         {"a", "b", "c"},
         {"a", "b", "c"},
         {{1, 0.2, 0.05}, {0.11, 1, 0.07}, {0.09, 0.01, 1}}},
        {"wide", {"a", "b", "c", "d"}, {"x", "y"}, {{1, 0.2, 0.1, 0.3}, {0.1, 1, 0.3, 0.2}}},
    };
    const std::vector<std::vector<double>> events = {
        {52, 30, 11, 4}, {1000, -20, 3.5, 800}, {0, 7, 0, 1e5}};
    core::testing::TempDir dir;
    for (const auto& m : matrices) {
        SCOPED_TRACE(m.name);
        const auto p = compensation::prepare(m);
        ASSERT_TRUE(p) << p.error();
        const std::size_t c = m.detectors.size();
        std::string script = "import numpy as np\nM = np.array([";
        for (const auto& row : m.matrix)
            script += "[" + fmt::format("{}", fmt::join(row, ",")) + "],";
        script += "])\nE = np.array([";
        for (const auto& e : events)
            script +=
                "[" +
                fmt::format("{}", fmt::join(e.begin(), e.begin() + static_cast<long>(c), ",")) +
                "],";
        script += "])\nU = np.linalg.inv(M) if M.shape[0] == M.shape[1] else np.linalg.lstsq(M.T, "
                  "np.eye(M.shape[1]), rcond=None)[0].T\n"
                  "for row in E @ U: print(' '.join(repr(float(v)) for v in row))\n";
        const auto path = dir.write(m.name + ".py", script);
        const auto out_path = dir / (m.name + ".txt");
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + path + "' > '" + out_path + "'").c_str()), 0);
        std::ifstream out(out_path);
        for (const auto& e : events) {
            std::vector<double> ours(p->outputs, 0.0);
            for (std::size_t k = 0; k < c; ++k)
                for (std::size_t j = 0; j < p->outputs; ++j)
                    ours[j] += p->unmixing[k][j] * e[k];
            for (double v : ours) {
                double theirs = 0;
                ASSERT_TRUE(out >> theirs);
                EXPECT_NEAR(v, theirs, 1e-9 * std::max(1.0, std::abs(theirs)));
            }
        }
    }
}

} // namespace
} // namespace tarnwhistle::fcs::gating
