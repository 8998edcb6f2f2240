#include "tiff/ndpi_set.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/assurance/inputs.hpp"
#include "core/info/finish_image.hpp"
#include "core/source/capped_read.hpp"
#include "core/source/content_names.hpp"
#include "core/source/local_fs.hpp"
#include "core/source/lossy_utf8.hpp"
#include "tiff/dataset_check.hpp"
#include "tiff/dataset_info.hpp"
#include "tiff/dataset_listing.hpp"
#include "tiff/dataset_read.hpp"
#include "tiff/format.hpp"

namespace tarnwhistle::tiff::ndpis {
namespace {

constexpr std::string_view kFormat = "tiff";
constexpr std::uint64_t kSetFileCap = 536'870'912; // 512 MiB

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

// Unicode white space at either end (ASCII, NEL, NBSP, U+2000–U+200A, U+2028/9, U+3000 …).
std::string_view trim(std::string_view text) {
    auto space_at_start = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        unsigned char c = static_cast<unsigned char>(t[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        if (t.substr(0, 2) == "\xC2\x85" || t.substr(0, 2) == "\xC2\xA0") return 2;
        if (t.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(t[1]) == 0x80) {
            unsigned char d = static_cast<unsigned char>(t[2]);
            if (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
        }
        if (t.substr(0, 3) == "\xE3\x80\x80" || t.substr(0, 3) == "\xE2\x81\x9F" ||
            t.substr(0, 3) == "\xE1\x9A\x80")
            return 3;
        return 0;
    };
    while (std::size_t n = space_at_start(text))
        text.remove_prefix(n);
    while (!text.empty()) {
        std::size_t n = 0;
        for (std::size_t k : {1, 2, 3})
            if (text.size() >= k && space_at_start(text.substr(text.size() - k)) == k) n = k;
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string geometry(const core::ImageInfo& image) {
    return fmt::format("{} x {} (z {}, t {}, {} x {})", image.size_x, image.size_y, image.size_z,
                       image.size_t, core::pixel_type_name(image.pixel_type),
                       image.samples_per_pixel);
}

bool same_geometry(const core::ImageInfo& a, const core::ImageInfo& b) {
    return a.size_x == b.size_x && a.size_y == b.size_y && a.size_z == b.size_z &&
           a.size_t == b.size_t && a.samples_per_pixel == b.samples_per_pixel &&
           a.pixel_type == b.pixel_type;
}

core::Error member_error(const NdpiMember& member) {
    if (member.missing)
        return corrupt(fmt::format(
            "file '{}' of the data set is missing (the NDPI set lists it; looked for {})",
            member.name, member.path));
    return corrupt(fmt::format("'{}' of the NDPI set could not be opened: {}", member.name,
                               member.error.value_or("unknown error")));
}

core::Result<core::ImageInfo> member_image(const NdpiMember& member) {
    if (!member.dataset) return core::fail(member_error(member));
    auto info = dataset::file_info(member.dataset->record());
    if (info.images.empty())
        return core::fail(corrupt(fmt::format("'{}' holds no image", member.name)));
    return info.images.front();
}

std::string file_stem(std::string_view path) {
    std::string name = files::file_name(path);
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

class NdpiSetDataset final : public core::Dataset {
public:
    NdpiSetDataset(std::string path, std::uint64_t size, SetFile set,
                   std::vector<NdpiMember> members, std::size_t reference, core::ImageInfo image,
                   std::vector<std::string> notes)
        : path_(std::move(path)), size_bytes_(size), set_(std::move(set)),
          members_(std::move(members)), reference_(reference), image_(std::move(image)),
          notes_(std::move(notes)) {}

    core::Result<core::FileInfo> info() const override {
        const TiffRecord& ref = reference().record();
        core::FileInfo member = dataset::file_info(ref);
        core::FileInfo info;
        info.path = path_;
        info.size_bytes = size_bytes_;
        info.format = lib::format_info();
        info.format_version = member.format_version;
        info.images = {image_};
        info.plane_count = image_.plane_count;
        info.notes.emplace_back("TIFF sub-format: hamamatsu-ndpis");
        info.notes.insert(info.notes.end(), notes_.begin(), notes_.end());
        for (auto& note : member.notes)
            if (note.rfind("TIFF sub-format: ", 0) != 0) info.notes.push_back(std::move(note));
        return info;
    }

    core::Result<core::JsonValue> vendor() const override {
        core::json::Object vendor;
        vendor.push_back("ndpis", set_.keys);
        core::json::Array members;
        for (const auto& member : members_) {
            core::json::Object entry;
            entry.push_back("file", member.name);
            entry.push_back("vendor",
                            member.dataset ? member.dataset->record().vendor : core::JsonValue());
            members.emplace_back(std::move(entry));
        }
        vendor.push_back("members", std::move(members));
        return core::JsonValue(std::move(vendor));
    }

    core::ProvenanceMap provenance() const override {
        core::ProvenanceMap map = reference().provenance();
        map["images[].size_c"] = core::EvidenceKind::Inferred;
        map["images[].channels[].name"] = core::EvidenceKind::PriorArt;
        map["images[].extra.files"] = core::EvidenceKind::Inferred;
        return map;
    }

    core::Result<std::vector<core::LsEntry>> entries() const override {
        std::vector<core::LsEntry> entries;
        core::LsEntry head;
        head.kind = "metadata";
        head.name = files::file_name(path_);
        head.size = size_bytes_;
        core::json::Object details;
        details.push_back("ndpis", set_.keys);
        head.details = core::JsonValue(std::move(details));
        entries.push_back(std::move(head));
        for (std::size_t c = 0; c < members_.size(); ++c) {
            const NdpiMember& member = members_[c];
            core::LsEntry file;
            file.kind = "file";
            file.name = member.name;
            file.image = 0;
            if (member.dataset) file.size = member.dataset->record().size_bytes;
            core::json::Object info;
            info.push_back("channel", static_cast<std::uint64_t>(c));
            info.push_back("present", !member.missing);
            info.push_back("error",
                           member.error ? core::JsonValue(*member.error) : core::JsonValue());
            file.details = core::JsonValue(std::move(info));
            entries.push_back(std::move(file));
            if (!member.dataset) continue;
            for (auto& entry : dataset::listing::list_entries(member.dataset->record())) {
                entry.name = fmt::format("{}: {}", member.name, entry.name);
                entries.push_back(std::move(entry));
            }
        }
        return entries;
    }

    core::Result<core::Plane> read_plane(std::uint32_t image,
                                         core::PlaneIndex plane) const override {
        TW_TRY(member, plane_member(image, plane));
        return member->read_plane(0, {0, plane.z, plane.t});
    }

    core::Result<core::CheckReport> check() const override {
        core::CheckReport report;
        report.path = path_;
        report.format = "tiff";
        report.checks_performed.push_back(
            fmt::format("NDPI set: the {} listed files exist, open as NDPI and agree on size, "
                        "sample type, Z and T",
                        members_.size()));
        for (const auto& member : members_) {
            if (!member.dataset) {
                bool missing = member.missing;
                report.ok = false;
                report.findings.push_back(
                    {core::Severity::Error, missing ? "missing_file" : "unreadable_file",
                     missing ? fmt::format("file '{}' of the data set is missing (the NDPI set "
                                           "lists it; looked for {})",
                                           member.name, member.path)
                             : fmt::format("'{}': {}", member.name,
                                           member.error.value_or("not readable")),
                     std::nullopt});
                continue;
            }
            auto own = member.dataset->check();
            if (!own) continue;
            for (const auto& text : own->checks_performed) {
                std::string each = "each listed file: " + text;
                if (std::find(report.checks_performed.begin(), report.checks_performed.end(),
                              each) == report.checks_performed.end())
                    report.checks_performed.push_back(std::move(each));
            }
            for (auto finding : own->findings) {
                finding.message = fmt::format("'{}': {}", member.name, finding.message);
                if (finding.severity == core::Severity::Error) report.ok = false;
                report.findings.push_back(std::move(finding));
            }
        }
        return report;
    }

    core::Result<core::CheckReport> check_structure() const override { return check(); }

    std::vector<std::string> member_files() const override {
        std::vector<std::string> paths;
        for (const auto& member : members_)
            if (!member.missing) paths.push_back(member.path);
        return paths;
    }

    core::Result<core::Plane> read_plane_level(std::uint32_t image, core::PlaneIndex plane,
                                               std::uint32_t level) const override {
        TW_TRY(member, plane_member(image, plane));
        return member->read_plane_level(0, {0, plane.z, plane.t}, level);
    }

    core::Result<core::Plane> read_region_level(std::uint32_t image, core::PlaneIndex plane,
                                                std::uint32_t level,
                                                const core::Region& region) const override {
        TW_TRY(member, plane_member(image, plane));
        return member->read_region_level(0, {0, plane.z, plane.t}, level, region);
    }

    core::VariantFeatures variant_features() const override {
        return reference().variant_features();
    }

    std::optional<core::Assurance> assurance() const override {
        return core::assurance::dataset_assurance(*this);
    }

private:
    const TiffDataset& reference() const { return *members_[reference_].dataset; }

    core::Result<const TiffDataset*> plane_member(std::uint32_t image,
                                                  core::PlaneIndex plane) const {
        if (image != 0)
            return core::fail(core::error::usage_error(
                fmt::format("image {} out of range (the NDPI set has 1 image)", image)));
        if (plane.c >= members_.size())
            return core::fail(core::error::usage_error(
                fmt::format("channel {} out of range (the NDPI set has {} channels, 0..{})",
                            plane.c, members_.size(), members_.size())));
        const NdpiMember& member = members_[plane.c];
        if (!member.dataset) return core::fail(member_error(member));
        return member.dataset.get();
    }

    std::string path_;
    std::uint64_t size_bytes_ = 0;
    SetFile set_;
    std::vector<NdpiMember> members_;
    std::size_t reference_ = 0;
    core::ImageInfo image_;
    std::vector<std::string> notes_;
};

core::Error not_a_set() {
    return corrupt(fmt::format("not an NDPI set (no \"{}\" line, or no ImageN= lines)", kHeader));
}

} // namespace

std::optional<SetFile> parse_set_file(std::string_view text) {
    while (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    SetFile set;
    bool header = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        if (!header) {
            if (line != kHeader) return std::nullopt;
            header = true;
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        set.keys.set(std::string(trim(line.substr(0, eq))),
                     core::JsonValue(std::string(trim(line.substr(eq + 1)))));
    }
    if (!header) return std::nullopt;
    std::uint64_t count = kMaxFiles;
    if (const auto* value = set.keys.find("NoImages"))
        if (auto n = parse_count(*value->as_string()))
            count = std::min<std::uint64_t>(*n, kMaxFiles);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto* value = set.keys.find(fmt::format("Image{}", i));
        if (!value || value->as_string()->empty()) break;
        set.names.push_back(*value->as_string());
    }
    return set;
}

std::string channel_name(std::string_view listed) {
    auto cut = listed.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? listed : listed.substr(cut + 1));
    if (name.size() >= 5) {
        std::string tail = name.substr(name.size() - 5);
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        });
        if (tail == ".ndpi") name.resize(name.size() - 5);
    }
    return name;
}

core::Result<core::DatasetPtr> open_ndpi_set(const core::OpenRequest& request) {
    const core::Fs& fs = *request.fs;
    TW_TRY(bytes,
           core::source::read_small_file(fs, request.path, kSetFileCap, kFormat, "NDPI set file"));
    std::string text = core::source::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto set = parse_set_file(text);
    if (!set || set->names.empty()) return core::fail(not_a_set());
    std::string folder = core::source::folder_of(request.path);
    std::vector<NdpiMember> members;
    for (const auto& name : set->names) {
        NdpiMember member;
        member.name = name;
        // Listed names come from the file: they resolve only under the set file's folder.
        auto path = core::source::content_path(fs, folder, name, core::source::NameForm::Relative,
                                               kFormat, "NDPI set member");
        if (!path) {
            // A name that does not resolve because nothing is there is a missing file; one that
            // leads out of the folder is refused.
            member.path = core::join_path(folder.empty() ? "." : folder, name);
            if (path.error().kind() == core::ErrorKind::Io)
                member.missing = true;
            else
                member.error = core::error::display_error(path.error());
            members.push_back(std::move(member));
            continue;
        }
        member.path = *path;
        auto meta = fs.metadata(member.path);
        if (!meta || meta->is_dir) {
            member.missing = true;
            members.push_back(std::move(member));
            continue;
        }
        auto opened = lib::open_dataset(core::OpenRequest{member.path, request.fs});
        if (opened)
            member.dataset = std::make_unique<TiffDataset>(std::move(*opened));
        else
            member.error = core::error::display_error(opened.error());
        members.push_back(std::move(member));
    }
    auto reference = std::find_if(members.begin(), members.end(),
                                  [](const NdpiMember& m) { return m.dataset != nullptr; });
    if (reference == members.end()) {
        const NdpiMember& first = members.front();
        if (first.missing || !first.error) return core::fail(member_error(first));
        return core::fail(corrupt(
            fmt::format("none of the {} files this NDPI set lists could be opened ('{}': {})",
                        members.size(), first.name, *first.error)));
    }
    TW_TRY(reference_image, member_image(*reference));
    std::vector<core::ChannelInfo> channels;
    std::vector<std::string> failed;
    for (std::size_t c = 0; c < members.size(); ++c) {
        core::ChannelInfo channel;
        if (members[c].dataset) {
            TW_TRY(image, member_image(members[c]));
            if (!same_geometry(image, reference_image))
                return core::fail(corrupt(fmt::format(
                    "the files of the NDPI set differ: '{}' is {} but '{}' is {}", members[c].name,
                    geometry(image), reference->name, geometry(reference_image))));
            if (!image.channels.empty()) channel = image.channels.front();
            if (!channel.name) channel.name = channel_name(members[c].name);
        } else {
            channel.name = channel_name(members[c].name);
            failed.push_back(members[c].name);
        }
        channel.index = static_cast<std::uint32_t>(c);
        channels.push_back(std::move(channel));
    }
    core::ImageInfo image = reference_image;
    image.size_c = static_cast<std::uint32_t>(members.size());
    image.channels = std::move(channels);
    if (!image.name) {
        std::string stem = file_stem(request.path);
        if (!stem.empty()) image.name = stem;
    }
    core::json::Array names;
    for (const auto& name : set->names)
        names.emplace_back(name);
    image.extra["files"] = core::JsonValue(std::move(names));
    std::vector<std::string> notes;
    if (!failed.empty()) {
        std::string list;
        for (const auto& name : failed)
            list += (list.empty() ? "" : ", ") + name;
        notes.push_back(fmt::format("{} of the {} files this NDPI set lists could not be opened "
                                    "({}); reads of their channels fail (see `check`)",
                                    failed.size(), members.size(), list));
    }
    notes.push_back(fmt::format(
        "Hamamatsu NDPI set: {} file(s) as channels; each channel is its file's image as stored "
        "({} sample(s) per pixel: NanoZoomer fluorescence files hold an RGB rendering in the "
        "channel's display colour)",
        members.size(), image.samples_per_pixel));
    image.plane_count = std::uint64_t{image.size_z} * image.size_c * image.size_t;
    image = core::info::finish_image(std::move(image));
    std::size_t reference_index = static_cast<std::size_t>(reference - members.begin());
    return std::make_unique<NdpiSetDataset>(request.path, bytes.size(), std::move(*set),
                                            std::move(members), reference_index, std::move(image),
                                            std::move(notes));
}

} // namespace tarnwhistle::tiff::ndpis
