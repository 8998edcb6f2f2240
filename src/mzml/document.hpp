#pragma once
// An mzML document as opening finds it: its header elements, the run, and where every spectrum
// and chromatogram starts, taken from the document's offset index when a sample of it checks out,
// else from a scan of the whole document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/source/fs.hpp"
#include "mzml/params.hpp"
#include "mzml/xml_element.hpp"

namespace tarnwhistle::mzml {

struct IndexEntry {
    std::string id;
    std::uint64_t offset = 0;
};

struct IndexGroup {
    std::string name;
    std::vector<IndexEntry> entries;
};

struct OffsetIndex {
    std::vector<IndexGroup> groups;
    std::uint64_t index_offset = 0;
};

struct ScanOutcome {
    std::vector<xml::XmlElement> headers;
    std::vector<std::pair<std::string, std::string>> root_attributes;
    xml::XmlElement run;
    std::vector<xml::XmlElement> lists;
    std::vector<IndexGroup> groups;
    std::optional<std::pair<std::uint64_t, std::string>> xml_error;
    bool root_found = false;
    bool wrapped = false;
    bool complete = false;
    bool stopped_early = false;
};

struct MzmlDocument {
    std::string name;
    std::vector<std::pair<std::string, std::string>> root_attributes;
    std::vector<xml::XmlElement> headers;
    xml::XmlElement run;
    std::vector<xml::XmlElement> lists;
    std::vector<IndexEntry> spectra;
    std::vector<IndexEntry> chromatograms;
    std::vector<std::string> notes;
    std::optional<std::string> version;
    std::optional<std::string> scan_reason;
    std::optional<OffsetIndex> offset_index;
    std::optional<std::string> index_problem;
    core::FsPtr fs;
    ParamGroups param_groups;
    std::uint64_t size = 0;
    bool complete = true;
    ArrayStorage storage; // an imzML companion, or inline arrays

    const xml::XmlElement* header(std::string_view header_name) const;
};

namespace scan {

// The number in the last <tag>…< of the document's last 64 KiB.
[[nodiscard]] core::Result<std::optional<std::uint64_t>>
find_tail_offset(const core::Source& source, std::uint64_t size, std::string_view tag);

[[nodiscard]] core::Result<OffsetIndex> read_offset_index(const core::SourcePtr& source,
                                                          std::uint64_t index_offset,
                                                          std::string_view id_attribute,
                                                          std::string_view format);

// The entries whose offset does not start the named element with the entry's id; with `sample`
// at most 16 spread entries are checked.
[[nodiscard]] core::Result<std::vector<IndexEntry>>
verify_index(const core::SourcePtr& source, const std::vector<IndexEntry>& entries,
             std::string_view element, std::string_view id_attribute, bool sample);

struct LocateRequest {
    std::string_view root;
    std::string_view run;
    std::vector<std::string_view> header_names;
    std::vector<std::string_view> list_names;
    std::vector<std::string_view> element_names;
    bool stop_at_first = false;
};

[[nodiscard]] core::Result<ScanOutcome> locate_elements(const core::SourcePtr& source,
                                                        const LocateRequest& request);

// Reads the element `name` at `offset` of the named document.
[[nodiscard]] core::Result<xml::XmlElement>
open_element_at(const core::Fs& fs, const std::string& name, std::uint64_t offset,
                std::string_view element, const std::vector<std::string_view>& stop_names,
                bool small_buffer, std::string_view format);

} // namespace scan

[[nodiscard]] core::Result<MzmlDocument> index_document(core::FsPtr fs, const std::string& name);

} // namespace tarnwhistle::mzml
