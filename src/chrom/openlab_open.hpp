#pragma once
// Opening one OpenLab CDS injection: the injection container (.dx) and its result package (.rx)
// found beside each other, the manifest and parts of the one, the ACAML result document of the
// other, the sequence file of the result set, and the vendor's peaks tied to the parts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chrom/openlab_acaml.hpp"
#include "chrom/openlab_association.hpp"
#include "chrom/openlab_package.hpp"
#include "chrom/openlab_sequence.hpp"
#include "core/dataset.hpp"
#include "core/info.hpp"

namespace tarnwhistle::chrom {

struct PackageMember {
    std::string name{};
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint16_t method = 0;
};

struct OpenLabInjection {
    std::optional<std::string> container_path{};
    std::uint64_t container_length = 0;
    std::vector<PackageMember> members{};
    std::optional<std::string> content_types{};
    std::optional<std::string> manifest_text{};
    std::optional<InjectionManifest> manifest{};
    std::vector<SignalPart> parts{};
    std::vector<std::shared_ptr<const ChemStationDataset>> spectra{};
};

struct OpenLabDataset {
    std::string path{};
    core::FsPtr fs{};
    OpenLabInjection injection{};
    std::optional<std::string> result_path{};
    std::optional<AcamlDocument> acaml{};
    std::optional<std::string> acaml_text{};
    std::optional<std::string> result_error{};
    std::uint64_t result_length = 0;
    std::optional<std::string> sequence_path{};
    std::optional<SequenceDocument> sequence{};
    std::vector<ResultPeakRow> peak_rows{};
    Association association = Association::Unmapped;
    std::vector<std::string> notes{};
};

namespace openlab_dataset {

// The injection a request names (a .dx, or a .rx with its .dx beside it). A result-set folder is
// refused with a hint naming its injections. `cache` keeps sequence files parsed for the request.
[[nodiscard]] core::Result<OpenLabDataset> open_package(const core::OpenRequest& request,
                                                        SequenceCache* cache = nullptr);

// The vendor's peaks as the table vendor_peaks; none without a result document.
std::optional<core::TableInfo> vendor_peaks_table(const OpenLabDataset& dataset);
// Rows of that table, one list per column.
[[nodiscard]] core::Result<core::TableSlice> read_table(const OpenLabDataset& dataset,
                                                        std::uint32_t table,
                                                        std::uint64_t first_row,
                                                        std::uint64_t max_rows);
// A column of a table, with "categories" in its extra when they are given.
core::ColumnInfo column(std::uint32_t index, std::string name, std::string dtype,
                        std::optional<std::string> unit, std::string label,
                        const std::optional<std::vector<std::string>>& categories);

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
