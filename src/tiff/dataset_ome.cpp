#include "tiff/dataset_ome.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/info/finish_image.hpp"
#include "core/source/content_names.hpp"
#include "tiff/ome_image.hpp"
#include "tiff/ome_index.hpp"
#include "tiff/ome_parse.hpp"
#include "tiff/ome_tiff_data.hpp"
#include "tiff/sample_type.hpp"
#include "tiff/subifd_levels.hpp"
#include "tiff/tags.hpp"

namespace tarnwhistle::tiff::dataset {
namespace {

constexpr std::array<std::string_view, 14> kSpecFields{
    "images[].size_x",      "images[].size_y",        "images[].size_z",
    "images[].size_c",      "images[].size_t",        "images[].dimension_order",
    "images[].pixel_type",  "images[].physical_size", "images[].time_increment_s",
    "images[].channels[]",  "images[].objective",     "images[].instrument",
    "images[].acquired_at", "images[].pyramid_levels"};

// The description opens an XML element and names an OME root.
bool looks_like_ome(std::string_view text) {
    std::size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    if (i >= text.size() || text[i] != '<') return false;
    return text.find("<OME ") != std::string_view::npos ||
           text.find("<OME>") != std::string_view::npos ||
           text.find(":OME ") != std::string_view::npos;
}

std::vector<ome::OmeMember> members_of(const TiffFileSet& files) {
    std::vector<ome::OmeMember> members;
    members.reserve(files.size());
    for (const auto& file : files)
        members.push_back({file.uuid, files::file_name(file.path), file.name, file.metadata_only});
    return members;
}

// Applies what the TiffData mapping changed to the file set: adopted UUIDs and new members. A
// new member's name comes from the document, so it resolves only under the main file's folder; a
// name that leads elsewhere becomes a member whose every read fails with that refusal.
void mirror_members(TiffRecord& record, const ome::OmeMembers& members) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ome::OmeMember& member = members[i];
        if (i < record.files.size()) {
            if (!record.files[i].uuid) record.files[i].uuid = member.uuid;
            continue;
        }
        MemberFile file;
        file.uuid = member.uuid;
        file.name = member.name;
        auto path = core::source::content_path(*record.fs, core::source::folder_of(record.path),
                                               member.file_name, core::source::NameForm::Plain,
                                               "tiff", "OME TiffData file");
        if (path) {
            file.path = std::move(*path);
        } else {
            file.path = member.file_name;
            file.failure = core::error::display_error(path.error());
        }
        record.files.push_back(std::move(file));
    }
}

std::vector<LevelRef> ome_subifd_levels(TiffRecord& record, std::uint64_t file, std::uint64_t ifd) {
    if (file >= record.files.size() || !record.files[file].container) return {};
    TiffContainer& container = *record.files[file].container;
    if (ifd >= container.ifds.size()) return {};
    return subifd_levels(container, container.ifds[ifd]);
}

struct ImageContext {
    bool from_file = false;
    std::uint64_t file_index = 0;
    std::uint64_t planes_before = 0;
    const ome::OmeDocumentIndex* index = nullptr;
};

// One OME image into the record: true when added, false when the file set holds no pixels of it.
core::Result<bool> build_image(TiffRecord& record, const ome::OmeDocument& doc,
                               const ome::OmeImage& image, ome::OmeMembers& members,
                               ImageContext& context) {
    if (ome::skips_image(image)) return false;
    ome::TiffDataContext data_context;
    data_context.from_file = context.from_file;
    data_context.file_index = context.file_index;
    data_context.ifd_count = [&](std::size_t i) -> std::optional<std::uint64_t> {
        mirror_members(record, members);
        if (i >= record.files.size()) return std::nullopt;
        auto opened = files::open_member_file(record.files[i], *record.fs);
        if (!opened) return std::nullopt;
        return (*opened)->ifds.size();
    };
    auto map = ome::map_tiff_data(image.pixels, members, data_context);
    mirror_members(record, members);
    if (!map) return core::fail(std::move(map).error());
    auto first = ome::first_mapped_page(*map);
    if (!first) return false;

    ome::OmeImageInput input;
    input.index = static_cast<std::uint32_t>(record.images.size());
    input.planes_before = context.planes_before;
    input.members = members.list();
    input.document_index = context.index;
    std::vector<LevelRef> levels;
    if (first->file < record.files.size() &&
        files::open_member_file(record.files[first->file], *record.fs)) {
        auto layout =
            files::page_layout_of(record.files, record.adjustments(), first->file, first->ifd);
        if (layout) {
            TW_TRY(type, decode::sample_type(*layout));
            input.first_page = ome::OmePageLayout{type.pixel_type, layout->samples_per_pixel,
                                                  layout->planar_configuration == 2};
        }
        levels = ome_subifd_levels(record, first->file, first->ifd);
    }
    input.subifd_levels = static_cast<std::uint32_t>(levels.size());
    TW_TRY(built, ome::build_ome_image(doc, image, *map, input));
    TiffImage result;
    result.info = core::info::finish_image(std::move(built.info));
    result.pages.reserve(built.pages.size());
    for (const auto& ref : built.pages) {
        if (!ref) {
            result.pages.emplace_back(UnmappedRef{});
            continue;
        }
        result.pages.emplace_back(
            PageRef{ref->file, ref->ifd, ref->sample.has_value(), ref->sample.value_or(0)});
    }
    result.levels = std::move(levels);
    if (built.note) record.notes.push_back(std::move(*built.note));
    context.planes_before = core::saturating_add(context.planes_before, result.info.plane_count);
    record.images.push_back(std::move(result));
    return true;
}

// A file renamed after its OME-XML was written still names its old self in every TiffData: it
// takes the UUID they carry, so the mapping finds it.
void detect_rename(TiffRecord& record, const ome::OmeDocument& doc, std::uint64_t file_index) {
    using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
    std::vector<Pair> pairs;
    for (const auto& image : doc.images)
        for (const auto& data : image.pixels.tiff_data)
            pairs.emplace_back(data.uuid, data.file_name);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    if (pairs.size() != 1 || !pairs[0].first || !pairs[0].second) return;
    const std::string& named = *pairs[0].second;
    MemberFile& file = record.files[file_index];
    if (named == file.name) return;
    auto sibling = core::source::content_path(
        *record.fs, core::source::folder_of(record.path), ome::reference_key(named),
        core::source::NameForm::Plain, "tiff", "OME TiffData file");
    if (sibling && record.fs->exists(*sibling)) return;
    file.uuid = pairs[0].first;
    record.notes.push_back(fmt::format("the OME-XML names this file '{}'; it was renamed to '{}' "
                                       "(planes are read from this file)",
                                       named, file.name));
}

} // namespace

core::Result<void> check_renamed(TiffRecord& record, const ome::OmeDocument& doc, bool from_file,
                                 std::uint64_t file_index) {
    record.ome_schema_known = true;
    record.ome_schema.reset();
    if (doc.namespace_) {
        auto slash = doc.namespace_->rfind('/');
        record.ome_schema =
            slash == std::string::npos ? *doc.namespace_ : doc.namespace_->substr(slash + 1);
    }
    if (from_file && !doc.uuid) detect_rename(record, doc, file_index);
    ome::OmeDocumentIndex index(doc);
    ome::OmeMembers members(members_of(record.files));
    ImageContext context{from_file, file_index, 0, &index};
    std::size_t skipped = 0;
    for (const auto& image : doc.images) {
        TW_TRY(added, build_image(record, doc, image, members, context));
        if (!added) ++skipped;
    }
    if (skipped > 0)
        record.notes.push_back(fmt::format(
            "{} OME image(s) without pixel data in this file set were skipped", skipped));
    if (!doc.annotations.empty())
        record.notes.push_back(
            fmt::format("{} OME structured annotation(s); image-linked ones are under "
                        "images[].extra.annotations, all are in `info --view full`",
                        doc.annotations.size()));
    for (auto field : kSpecFields)
        record.provenance[std::string(field)] = core::EvidenceKind::Spec;
    return {};
}

core::Result<bool> build_ome_tiff(TiffRecord& record, const FirstIfd& first) {
    const IfdEntry* description = first.entry(tags::kImageDescription);
    const std::string* text = description ? description->value.as_text() : nullptr;
    if (!text || !looks_like_ome(*text)) return false;
    record.flavour = TiffFlavour::OmeTiff;
    record.ome_xml = OmeXmlSource{*text, 0, description->value_offset};
    auto doc = ome::parse_ome_xml(*text);
    if (!doc) {
        record.notes.emplace_back(
            "the OME-XML of the first page does not parse: pages are read as plain TIFF");
        return false;
    }
    // The document's own UUID names the file that holds it, so TiffData that refer to it by UUID
    // find it.
    if (doc->uuid && !record.files.front().uuid) record.files.front().uuid = doc->uuid;
    TW_CHECK(check_renamed(record, *doc, true, 0));
    return true;
}

} // namespace tarnwhistle::tiff::dataset
