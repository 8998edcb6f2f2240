#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/json/writer.hpp"
#include "fcs/column_summary.hpp"
#include "fcs/summarise_variant.hpp"
#include "fcs/table_summary.hpp"
#include "fcs/vendor.hpp"

namespace tarnwhistle::fcs::dataset {
namespace {

using Keywords = std::vector<std::pair<std::string, std::string>>;

keywords::KeywordList list_of(const Keywords& kws) {
    std::string text = "/";
    for (const auto& [k, v] : kws)
        text += k + "/" + v + "/";
    return keywords::KeywordList::parse(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, '/');
}

// A data set as the parser leaves it, from its TEXT keywords (and supplemental TEXT ones).
file::FcsDataSet data_set(const Keywords& kws, const Keywords& supplemental = {}) {
    file::FcsDataSet ds;
    ds.header.version = "FCS3.1";
    ds.keywords = list_of(kws);
    if (const auto t = ds.keywords.get("$DATATYPE")) ds.datatype = keywords::parse_datatype(*t);
    const auto par = keywords::parse_unsigned(ds.keywords.get("$PAR").value_or("0")).value_or(0);
    for (std::uint32_t n = 1; n <= par; ++n)
        ds.parameters.push_back(keywords::parameter(ds.keywords, n));
    ds.declared_parameters = static_cast<std::uint32_t>(par);
    if (!supplemental.empty()) {
        ds.supplemental = file::KeywordSegment{1000, 2000, list_of(supplemental), std::nullopt};
    }
    return ds;
}

// Parameters named in order, each with $PnB 32.
Keywords named(const std::vector<std::string>& names, Keywords more = {}) {
    Keywords kws{{"$PAR", std::to_string(names.size())}, {"$DATATYPE", "F"}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        kws.emplace_back("$P" + std::to_string(i + 1) + "N", names[i]);
        kws.emplace_back("$P" + std::to_string(i + 1) + "B", "32");
    }
    kws.insert(kws.end(), more.begin(), more.end());
    return kws;
}

std::string json(const core::JsonValue& v) {
    return core::json::to_text(v);
}

std::string extra(const core::TableInfo& t, const std::string& key) {
    const auto it = t.extra.find(key);
    return it == t.extra.end() ? "absent" : json(it->second);
}

TEST(FcsWriterFamily, RulesApplyInOrder) {
    struct Case {
        Keywords kws;
        std::string family;
    };
    const std::vector<Case> cases = {
        {{{"$CYT", "CyTOF 2"}}, "mass-cytometry"},
        {{{"$CYT", "Helios"}, {"CREATOR", "BD FACSDiva 9.0"}}, "mass-cytometry"},
        {named({"Eu151Di", "Ir191Dd"}), "none"},
        {named({"Eu151Di", "Ir191Dd", "Pt195Di"}), "mass-cytometry"},
        {{{"$CYT", "Aurora"}}, "cytek-spectral"},
        {{{"$CYT", "Aurora CS"}}, "none"},
        {{{"$CYT", "Aurora CS"}, {"CREATOR", "SpectroFlo 3.0"}}, "cytek-spectral"},
        {{{"$CYT", "LE-SH800S"}}, "sony-sorter"},
        {{{"$CYT", "LE-SA3800"}}, "sony-spectral"},
        {{{"$CYT", "ID7000"}}, "sony-spectral"},
        {{{"$CYT", "CytoFLEX LX"}}, "beckman-cytoflex"},
        {{{"CYTEXPERTFIL", "x"}}, "beckman-cytoflex"},
        {{{"BDSPECTRAL UNMIXED", " "}}, "bd-spectral"},
        {{{"CREATOR", "BD FACSDiva Software Version 8.0.1"}}, "bd-facsdiva"},
        {{{"CREATOR", "bd facsdiva"}}, "none"},
    };
    for (const auto& c : cases) {
        const auto family = vendor::detect_family(data_set(c.kws));
        EXPECT_EQ(family ? std::string(vendor::family_name(*family)) : "none", c.family)
            << c.kws.front().second;
        EXPECT_EQ(vendor::platform_facts(data_set(c.kws)).has_value(), family.has_value());
    }
}

TEST(FcsVendorHelpers, ChannelNamesLaserCodesAndMarkers) {
    const std::vector<std::pair<std::string, std::string>> isotopes = {
        {"Eu151Di", "151Eu"}, {"Ir191Dd", "191Ir"}, {"151EuDi", "none"}, {"Xx151Di", "none"},
        {"eu151Di", "none"},  {"Eu74Di", "none"},   {"Eu210Di", "none"}, {"EuDi", "none"},
        {"Eu151", "none"},    {"Di", "none"},
    };
    for (const auto& [name, label] : isotopes) {
        const auto channel = vendor::isotope_channel(name);
        EXPECT_EQ(channel ? channel->label() : "none", label) << name;
    }
    const std::vector<std::pair<std::string, std::string>> codes = {
        {"B3-A", "B"},       {"UV12-A", "UV"},   {"YG12-A", "YG"},
        {"B3", "B"},         {"b3-A", "none"},   {"B-A", "none"},
        {"BV421-A", "none"}, {"UV7x-A", "none"}, {"FITC-A", "none"},
    };
    for (const auto& [name, code] : codes)
        EXPECT_EQ(std::string(vendor::cytek_laser_code(name).value_or("none")), code) << name;
    EXPECT_EQ(vendor::marker_after_label("151Eu_CD38", "Eu", 151), "CD38");
    EXPECT_EQ(vendor::marker_after_label("151Eu - CD3", "Eu", 151), "CD3");
    EXPECT_FALSE(vendor::marker_after_label("151Eu", "Eu", 151));
    EXPECT_FALSE(vendor::marker_after_label("CD38", "Eu", 151));
    const auto yg = data_set({{"LASER2NAME", "Yellow Green"}});
    EXPECT_EQ(vendor::cytek_laser_name(yg, "YG"), "Yellow Green");
    const auto digits = data_set({{"LASER2NAME", "Yellow-Green 561"}});
    EXPECT_EQ(vendor::cytek_laser_name(digits, "YG"), "YellowGreen");
}

TEST(FcsVendorHelpers, ParameterKinds) {
    const auto mass = vendor::WriterFamily::MassCytometry;
    const auto cytek = vendor::WriterFamily::CytekSpectral;
    struct Case {
        std::string name;
        std::optional<std::string> short_name;
        std::optional<vendor::WriterFamily> family;
        std::string kind;
    };
    const std::vector<Case> cases = {
        {"Time", {}, {}, "time"},
        {"TIME (s)", {}, {}, "time"},
        {"Timer", {}, {}, "other"},
        {"FSC-A", {}, {}, "scatter"},
        {"SSC-H", {}, mass, "scatter"},
        {"FS Lin", {}, {}, "scatter"},
        {"FL1-H", {}, {}, "fluorescence"},
        {"Width", {}, mass, "gaussian_parameter"},
        {"Width", {}, {}, "other"},
        {"Width", "w", {}, "fluorescence"},
        {"Bckg140", {}, mass, "background"},
        {"Eu151Di", {}, mass, "mass"},
        {"B3-A", {}, cytek, "spectral_detector"},
        {"B3-A", {}, {}, "fluorescence"},
        {"Xy", {}, mass, "other"},
        {"Event_length", {}, mass, "event_length"},
    };
    for (const auto& c : cases) {
        keywords::FcsParameter p;
        p.name = c.name;
        p.long_name = c.short_name;
        EXPECT_EQ(vendor::parameter_kind(p, c.family), c.kind) << c.name;
    }
}

TEST(FcsPlatform, FamilyObjects) {
    struct Case {
        Keywords kws;
        std::string platform;
    };
    const std::string identity =
        R"j({"family":"cytek-spectral","vendor":"Cytek Biosciences","technology":"spectral",)j"
        R"j("model":"Aurora","lasers":[{"name":"Blue","delay":1.5},{"name":"Violet"}],)j"
        R"j("detector_count":3,"detectors_by_laser":{"Blue":["B1-A","B2-A"],"Violet":["V1-A"]},)j"
        R"j("unmixing":{"stored":false,"note":"values are raw full-spectrum detector signals; )j"
        R"j(unmixing into fluorochromes happens in SpectroFlo (or FlowJo) with reference controls )j"
        R"j(and is not stored in this file"}})j";
    const std::vector<Case> cases = {
        {named({"FITC-A", "PE-Cy7-A"}, {{"$CYT", "Aurora"}}),
         R"j({"family":"cytek-spectral","vendor":"Cytek Biosciences","technology":"spectral",)j"
         R"j("model":"Aurora","unmixing":{"stored":true,"note":"parameters are fluorochromes, )j"
         R"j(not detectors: the file holds unmixed values"}})j"},
        {named({"B1-A", "B2-A", "V1-A"},
               {{"$CYT", "Aurora"}, {"LASER1NAME", "Blue"}, {"LASER1DELAY", "1.5"},
                {"LASER1ASF", "inf"}, {"LASER3NAME", "Violet"}, {"$P2TYPE", "Raw_Fluorescence"}}),
         identity},
        {named({"B1-A"}, {{"$CYT", "Aurora"}, {"TUBENAME", " t1 "}}),
         R"j({"family":"cytek-spectral","vendor":"Cytek Biosciences","technology":"spectral",)j"
         R"j("model":"Aurora","detector_count":1,"detectors_by_laser":{"Blue":["B1-A"]},)j"
         R"j("unmixing":{"stored":false},"tube":"t1"})j"},
        {named({"Time"}, {{"$CYT", "CyTOF"}}),
         R"j({"family":"mass-cytometry","vendor":"Standard BioTools (formerly Fluidigm, DVS )j"
         R"j(Sciences)","technology":"mass","model":"CyTOF","mass_channel_count":0,"isotopes":[],)j"
         R"j("markers_by_isotope":{},"note":"values are ion counts per metal isotope (no spillover )j"
         R"j(in the optical sense); arcsinh(x / 5) is the customary transform"})j"},
        {named({"Eu151Di", "Eu151Di", "Ir191Di"},
               {{"$P1S", "151Eu_CD3"}, {"$P2S", "151Eu_CD4"}, {"$P3S", "191Ir"}}),
         R"j({"family":"mass-cytometry","vendor":"Standard BioTools (formerly Fluidigm, DVS )j"
         R"j(Sciences)","technology":"mass","mass_channel_count":3,)j"
         R"j("isotopes":["151Eu","151Eu","191Ir"],"markers_by_isotope":{"151Eu":"CD4"},"note":)j"
         R"j("values are ion counts per metal isotope (no spillover in the optical sense); )j"
         R"j(arcsinh(x / 5) is the customary transform"})j"},
        {named({"FITC-A", "PE-A", "Im"},
               {{"BDSPECTRAL UNMIXED", ", FITC-A , ,PE-A"}, {"BDSPECTRAL APPLY", "True  "},
                {"$P1DET", "V1"}, {"$P2DET", "V2"}, {"$P2FEATURE", "Area"},
                {"$P3FEATURE", "Eccentricity"}, {"$P3DET", "V3"}}),
         R"j({"family":"bd-spectral","vendor":"BD Biosciences","technology":"spectral",)j"
         R"j("unmixing":{"stored":true,"parameters":["FITC-A","PE-A"],"applied":true},)j"
         R"j("detector_count":2,"imaging_features":["Eccentricity"]})j"},
        {{{"$CYT", "CytoFLEX S"}, {"COMPCHH", "FITC-A\tPE-A\t\tAPC-A"}, {"PLTNO", "7"}},
         R"j({"family":"beckman-cytoflex","vendor":"Beckman Coulter","technology":"conventional",)j"
         R"j("model":"CytoFLEX S","software":"CytExpert","plate_number":"7",)j"
         R"j("compensation_channels":["FITC-A","PE-A","","APC-A"]})j"},
        {named({"FSC", "FL1"},
               {{"$CYT", "SH800"}, {"$P1D", "Logarithmic,4"}, {"$P2D", "Linear"},
                {"CREATOR", "Sorter"}}),
         R"j({"family":"sony-sorter","vendor":"Sony Biotechnology","technology":"conventional",)j"
         R"j("model":"SH800","software":"Sorter","log_display_parameters":1})j"},
    };
    for (const auto& c : cases) {
        const auto platform = vendor::platform_facts(data_set(c.kws));
        ASSERT_TRUE(platform);
        EXPECT_EQ(json(core::JsonValue(*platform)), c.platform);
    }
}

TEST(FcsTableSummary, AcquisitionTimes) {
    struct Case {
        Keywords kws;
        std::string date, start, end;
    };
    const std::vector<Case> cases = {
        {{{"$DATE", "12-MAR-2019"}, {"$BTIM", "9:30:00"}},
         R"j("2019-03-12")j",
         R"j("2019-03-12T09:30:00")j",
         "absent"},
        {{{"$DATE", "12-MAR-2019"}, {"$BTIM", "9:30:00"}, {"$ETIM", "10:05:00:30"}},
         R"j("2019-03-12")j",
         R"j("2019-03-12T09:30:00")j",
         R"j("2019-03-12T10:05:00.50")j"},
        {{{"$DATE", "31-Dec-2020"}, {"$BTIM", "23:50:00"}, {"$ETIM", "00:10:00"}},
         R"j("2020-12-31")j",
         R"j("2020-12-31T23:50:00")j",
         R"j("2021-01-01T00:10:00")j"},
        {{{"$DATE", "28-Feb-2024"}, {"$BTIM", "23:50:00"}, {"$ETIM", "00:10:00"}},
         R"j("2024-02-28")j",
         R"j("2024-02-28T23:50:00")j",
         R"j("2024-02-29T00:10:00")j"},
        {{{"$BTIM", "2021-03-04 10:20:30"}, {"$ETIM", "2021-03-04 09:00:00"}},
         "absent",
         R"j("2021-03-04T10:20:30")j",
         R"j("2021-03-04T09:00:00")j"},
        {{{"$DATE", "12-MAR-2019"},
          {"$BTIM", "9:30:00"},
          {"$BEGINDATETIME", " 2019-03-12T09:30:00+01:00 "}},
         R"j("2019-03-12")j",
         R"j("2019-03-12T09:30:00+01:00")j",
         "absent"},
        {{{"$DATE", "bad"}, {"$BTIM", "9:30:00"}}, "absent", "absent", "absent"},
    };
    for (const auto& c : cases) {
        const auto t = table_info(data_set(c.kws));
        EXPECT_EQ(extra(t, "acquisition_date"), c.date) << c.kws.front().second;
        EXPECT_EQ(extra(t, "acquisition_start"), c.start) << c.kws.front().second;
        EXPECT_EQ(extra(t, "acquisition_end"), c.end) << c.kws.front().second;
    }
}

TEST(FcsTableSummary, KeywordFacts) {
    struct Case {
        Keywords kws;
        std::string key, value;
    };
    const std::vector<Case> cases = {
        {{{"$LAST_MODIFIED", "05-JAN-2020 14:03:07.12"}},
         "last_modified",
         R"j("2020-01-05T14:03:07.12")j"},
        {{{"$LAST_MODIFIED", "05-JAN-2020"}}, "last_modified", "absent"},
        {{{"$TR", "FSC-H,5000"}}, "trigger", R"j({"parameter":"FSC-H","threshold":5000.0})j"},
        {{{"$TR", "FSC-H, auto"}}, "trigger", R"j({"parameter":"FSC-H","threshold":"auto"})j"},
        {{{"$TR", "FSC-H,"}}, "trigger", R"j({"parameter":"FSC-H","threshold":""})j"},
        {{{"$TR", "FSC-H"}}, "trigger", "absent"},
        {{{"$LOST", "+120"}}, "events_lost", "120"},
        {{{"$LOST", "-1"}}, "events_lost", "absent"},
        {{{"$ABRT", "1.5"}}, "events_aborted", "absent"},
        {{{"$CYT", "Attune NxT"}},
         "instrument",
         R"j({"model":"Attune NxT","manufacturer":"Thermo Fisher Scientific"})j"},
        {{{"$CYT", "BD LSRFortessa"}, {"$CYTSN", "X1"}},
         "instrument",
         R"j({"model":"BD LSRFortessa","serial_number":"X1","manufacturer":"BD Biosciences"})j"},
        {{{"$CYT", "MyCytoflexClone"}},
         "instrument",
         R"j({"model":"MyCytoflexClone","manufacturer":"Beckman Coulter"})j"},
        {{{"$CYT", "SuperMOFLO"}}, "instrument", R"j({"model":"SuperMOFLO"})j"},
        {{{"$CYT", "LSRFortessa"}, {"CREATOR", "BD FACSDiva 9"}},
         "instrument",
         R"j({"model":"LSRFortessa"})j"},
        {{{"$VOL", " 46000 "}, {"$FLOWRATE", "200"}}, "volume_nl", "46000.0"},
        {{{"$FLOWRATE", "200"}}, "flow_rate", R"j("200")j"},
        {named({"a", "b"}, {{"$P1B", "16"}, {"$P2B", "16"}}), "event_width_bytes", "4"},
        {{{"$PAR", "3"}, {"$DATATYPE", "I"}, {"$P1B", "16"}, {"$P2B", "16"}, {"$P3B", "32"}},
         "event_width_bytes",
         "8"},
        {{{"$PAR", "2"}, {"$DATATYPE", "I"}, {"$P1B", "16"}, {"$P2B", "12"}},
         "event_width_bytes",
         "absent"},
        {{{"$PAR", "2"}, {"$DATATYPE", "A"}, {"$P1B", "6"}, {"$P2B", "8"}},
         "event_width_bytes",
         "14"},
        {{{"$PAR", "2"}, {"$DATATYPE", "A"}, {"$P1B", "6"}, {"$P2B", "*"}},
         "event_width_bytes",
         "absent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extra(table_info(data_set(c.kws)), c.key), c.value)
            << c.key << " " << c.kws.front().second;
    }
}

TEST(FcsTableSummary, VendorKeywordsGroupedAndCut) {
    const std::string long_value(5000, 'x');
    const auto t = table_info(data_set({{"P1DISPLAY", "LOG"},
                                        {"P2DISPLAY", "LIN"},
                                        {"CREATOR", "me"},
                                        {"BD$TUBE", "t"},
                                        {"CST BASELINE DATE", "d"},
                                        {"#PTIME", "1"},
                                        {"LONG", long_value},
                                        {"SHARED", "primary"},
                                        {"$SKIPPED", "x"}},
                                       {{"SHARED", "supplemental"}, {"CREATOR", "other"}}));
    const auto groups = extra(t, "vendor_keywords");
    EXPECT_NE(groups.find(R"j("Pn":{"P1DISPLAY":"LOG","P2DISPLAY":"LIN"})j"), std::string::npos);
    EXPECT_NE(groups.find(R"j("BD":{"BD$TUBE":"t"})j"), std::string::npos);
    EXPECT_NE(groups.find(R"j("CST":{"CST BASELINE DATE":"d"})j"), std::string::npos);
    EXPECT_NE(groups.find(R"j("#":{"#PTIME":"1"})j"), std::string::npos);
    EXPECT_NE(groups.find(R"j("SHARED":{"SHARED":"supplemental"})j"), std::string::npos);
    EXPECT_NE(groups.find(std::string(1024, 'x') +
                          "\u2026 (5000 bytes; full value in `info --view full` vendor tree)"),
              std::string::npos);
    EXPECT_EQ(groups.find("$SKIPPED"), std::string::npos);
    // keyword lookups prefer the primary TEXT, the vendor groups the later supplemental value.
    EXPECT_EQ(extra(t, "software"), R"j("me")j");
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"LASER1NAME", "LASERn"},
        {"LASER3", "LASERn"},
        {"p12BS", "Pn"},
        {"Tube Name", "TUBE"},
        {"FJ_DATE", "FJ"},
        {"P1 NAME", "P1"},
        {"2ND LASER", "2ND"},
        {"__$X", ""},
        {"A_$B", "A"},
        {"", " "},
    };
    for (const auto& [key, group] : keys)
        EXPECT_EQ(vendor_keyword_group(key), group) << key;
}

TEST(FcsColumnSummary, DtypeRangeMaskAndTags) {
    const auto ds = data_set(
        {{"$PAR", "6"},         {"$DATATYPE", "I"}, {"$P1N", "FSC-A"},      {"$P1B", "16"},
         {"$P1R", "1024"},      {"$P2N", "SSC-H"},  {"$P2B", "16"},         {"$P2R", "65536"},
         {"$P3N", "FSC Width"}, {"$P3B", "32"},     {"$P3DATATYPE", "D"},   {"$P3R", "1024"},
         {"$P4N", "Eu151Di"},   {"$P4B", "16"},     {"$P4S", "151Eu_CD45"}, {"$P4R", "1"},
         {"$P5N", "T"},         {"$P5B", "*"},      {"$P5L", "405,488"},    {"$P5E", "4,0"},
         {"$P6N", "x"},         {"$P6B", "64"},     {"$P6R", "0"}});
    const auto context = column_context(ds);
    std::vector<core::ColumnInfo> columns;
    for (std::uint32_t i = 0; i < ds.parameters.size(); ++i)
        columns.push_back(column_info(ds, context, i, ds.parameters[i]));
    EXPECT_EQ(columns[0].dtype, "uint16");
    EXPECT_EQ(columns[1].dtype, "uint16");
    EXPECT_EQ(columns[2].dtype, "float64");
    EXPECT_EQ(columns[4].dtype, "unknown");
    EXPECT_EQ(columns[5].dtype, "uint64");
    EXPECT_EQ(columns[0].range, std::make_pair(0.0, 1023.0));
    EXPECT_EQ(columns[2].range, std::make_pair(0.0, 1024.0));
    EXPECT_EQ(columns[5].range, std::make_pair(0.0, 0.0));
    const auto key = [&](std::size_t i, const char* k) {
        const auto it = columns[i].extra.find(k);
        return it == columns[i].extra.end() ? std::string("absent") : json(it->second);
    };
    EXPECT_EQ(key(0, "bit_mask"), "1023");
    EXPECT_EQ(key(1, "bit_mask"), "absent");
    EXPECT_EQ(key(2, "bit_mask"), "absent");
    EXPECT_EQ(key(3, "bit_mask"), "0");
    EXPECT_EQ(key(0, "measure"), R"j("area")j");
    EXPECT_EQ(key(1, "measure"), R"j("height")j");
    EXPECT_EQ(key(2, "measure"), R"j("width")j");
    EXPECT_EQ(key(4, "measure"), "absent");
    EXPECT_EQ(key(2, "datatype"), R"j("D")j");
    EXPECT_EQ(key(0, "datatype"), "absent");
    EXPECT_EQ(key(3, "metal_tag"), R"j({"element":"Eu","mass":151,"isotope":"151Eu"})j");
    EXPECT_EQ(key(3, "marker"), R"j("CD45")j");
    EXPECT_EQ(key(4, "bits"), R"j("*")j");
    EXPECT_EQ(key(4, "excitation_wavelength_nm"), "[405.0,488.0]");
    EXPECT_EQ(key(4, "amplification"), R"j({"decades":4.0,"offset":0.0})j");
    EXPECT_EQ(key(0, "channel_kind"), R"j("scatter")j");
    EXPECT_EQ(key(5, "range_keyword"), R"j("0")j");

    // In BD spectral files the unmixed list, imaging features and detectors decide the kind.
    const auto spectral =
        data_set(named({"FITC-A", "Ecc", "V1-A", "FSC-A"}, {{"BDSPECTRAL UNMIXED", "FITC-A"},
                                                            {"$P1DET", "V1"},
                                                            {"$P2FEATURE", "Eccentricity"},
                                                            {"$P3DET", "V1"},
                                                            {"$P3FEATURE", "Area"},
                                                            {"$P4DET", "FSC"}}));
    const auto sc = column_context(spectral);
    const std::vector<std::string> kinds = {"unmixed_fluorescence", "imaging_feature",
                                            "spectral_detector", "scatter"};
    for (std::uint32_t i = 0; i < kinds.size(); ++i) {
        const auto c = column_info(spectral, sc, i, spectral.parameters[i]);
        EXPECT_EQ(json(c.extra.at("channel_kind")), "\"" + kinds[i] + "\"");
    }
}

TEST(FcsVariantSummary, RowsCalibrationsAndUndecoded) {
    auto ds = data_set(named({"FSC-A"}, {{"$CYT", "LSRFortessa"},
                                         {"CREATOR", "BD FACSDiva 9"},
                                         {"$BYTEORD", "1,2,3,4"},
                                         {"$MODE", "L"}}));
    ds.byte_order = file::ByteOrder{file::ByteOrder::Kind::Little, "1,2,3,4"};
    ds.mode = file::DataMode::List;
    core::FileInfo info;
    info.format_version = "3.1";
    info.tables.push_back(table_info(ds));
    auto features = summarise_variant(info);
    std::vector<std::string> rows;
    for (const auto& row : features.rows) {
        std::string codes;
        for (const auto code : row.codes)
            codes += std::to_string(static_cast<int>(code));
        rows.push_back(std::to_string(static_cast<int>(row.kind)) + " " + row.label + " " + codes);
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"0 3.1 04", "5 $DATATYPE F 4", "5 little-endian 4",
                                        "6 $MODE L 4", "1 bd-facsdiva 04", "3 LSRFortessa "}));
    ASSERT_EQ(features.calibrations.size(), 1u);
    EXPECT_EQ(features.calibrations[0].name, "$PnE/$PnG/$TIMESTEP scaling");
    EXPECT_TRUE(features.undecoded.empty());

    // Two chained data sets; software without a family is recorded with its blanks collapsed.
    auto plain = data_set(named({"a"}, {{"CREATOR", " CellQuest\n  Pro "}}));
    info.tables = {table_info(plain), table_info(plain)};
    info.notes = {"structural problems found (e.g. truncation); run `check`",
                  "structural problems found again",
                  "histogram-mode data sets ($MODE C/U) are described but not decoded"};
    features = summarise_variant(info);
    rows.clear();
    for (const auto& row : features.rows)
        rows.push_back(row.label);
    EXPECT_EQ(rows, (std::vector<std::string>{"3.1", "$DATATYPE F", "CellQuest Pro",
                                              "chained data sets ($NEXTDATA)"}));
    ASSERT_EQ(features.undecoded.size(), 2u);
    EXPECT_EQ(features.undecoded[0].structure, "histogram-mode data sets");
    EXPECT_EQ(features.undecoded[1].structure, "damaged segments");
    EXPECT_TRUE(summarise_variant(core::FileInfo{}).calibrations.empty());
}

} // namespace
} // namespace tarnwhistle::fcs::dataset
