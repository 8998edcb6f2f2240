#pragma once
// The sequence file (.acaml) of an OpenLab CDS result set that describes one injection: the
// instrument and its modules, and per injection the signal descriptors.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chrom/openlab_acaml.hpp"
#include "core/source/fs.hpp"

namespace tarnwhistle::chrom {

struct SequenceModule {
    std::string id{};
    std::optional<std::string> name{}, manufacturer{}, type{}, part_no{}, serial_no{},
        firmware_revision{};
};

struct SequenceMeasurement {
    std::string id{};
    std::optional<std::string> data_item_name{};
    std::vector<AcamlSignal> signals{};
};

struct SequenceDocument {
    std::vector<SequenceModule> modules{};
    std::vector<SequenceMeasurement> measurements{};
    std::optional<std::string> instrument_name{}, technique{}, acquisition_software{};
};

struct FoundSequence {
    std::string path{};
    SequenceDocument document{};
    std::size_t measurement = 0; // the one that fits the injection
};

// Sequence files parsed while one request opens the injections of a result set: every injection
// of a set is described by the same few files (up to 64 MiB each), so each is read and parsed
// once per request instead of once per injection. Not shared between threads.
class SequenceCache {
public:
    struct Entry {
        std::optional<SequenceDocument> document; // none: the file was noted as unreadable
        std::optional<std::string> note;
    };
    const Entry* find(const std::string& path) const;
    const Entry& put(const std::string& path, Entry entry);
    std::size_t size() const { return entries_.size(); }

private:
    std::map<std::string, Entry> entries_;
};

namespace openlab_dataset {

// The first sequence file in the folder of `opened_path` (in byte order of the names) with a
// measurement of this injection: by data item name against the container's file name, else by
// id against the result document's injection id. Unreadable candidates add notes.
std::optional<FoundSequence> find_sequence(const core::Fs& fs, const std::string& opened_path,
                                           std::string_view container_name,
                                           const std::optional<std::string>& injection_id,
                                           std::vector<std::string>& notes,
                                           SequenceCache* cache = nullptr);

// The sequence document of an ACAML text, or the failure reason.
tl::expected<SequenceDocument, std::string> parse_sequence(std::string_view text);

} // namespace openlab_dataset

} // namespace tarnwhistle::chrom
