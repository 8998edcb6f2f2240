#pragma once
// The `bruker-brml` format: DIFFRAC.SUITE measurement containers, zip archives of XML documents
// whose raw-data members hold data routes of comma-separated value rows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.hpp"
#include "core/zip/archive.hpp"
#include "xrd/common.hpp"

namespace tarnwhistle::xrd::brml {

struct BrmlContents {
    std::vector<common::XrdScan> scans{};
    core::Experiment experiment{};
    common::XrdFileParts parts{};
};

core::FormatPtr brml_format();
[[nodiscard]] core::Result<BrmlContents> parse_archive(const core::zip::ZipArchive& archive);
// The member's text: valid UTF-8 with its leading byte-order marks removed.
[[nodiscard]] core::Result<std::string_view> decode_text(std::string_view bytes,
                                                         std::string_view member);
// Names containing "rawdata" with the extension xml (any case), in central-directory order.
std::vector<std::string> raw_data_members(const core::zip::ZipArchive& archive);
// The numbers of one Datum row; nothing when a piece is not a number.
std::optional<std::vector<double>> parse_datum(std::string_view row);

} // namespace tarnwhistle::xrd::brml
