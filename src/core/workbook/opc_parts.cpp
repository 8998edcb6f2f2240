#include "core/workbook/opc_parts.hpp"

#include "core/workbook/xml_member_stream.hpp"

namespace tarnwhistle::core::workbook {
namespace {

std::string rels_name(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::string attribute_text(const xml::Event& e, std::string_view local) {
    const xml::Attribute* a = e.attribute(local);
    if (!a) return {};
    return a->value().value_or(std::string(a->raw_value));
}

} // namespace

std::string resolve_target(std::string_view part, std::string_view target) {
    std::vector<std::string> segments;
    if (!target.empty() && target[0] == '/') {
        target.remove_prefix(1);
    } else {
        std::string_view folder = part;
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
        while (!folder.empty()) {
            const std::size_t s = folder.find('/');
            segments.emplace_back(folder.substr(0, s));
            if (s == std::string_view::npos) break;
            folder.remove_prefix(s + 1);
        }
    }
    while (!target.empty()) {
        const std::size_t s = target.find('/');
        const std::string_view seg = target.substr(0, s);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.emplace_back(seg);
        }
        if (s == std::string_view::npos) break;
        target.remove_prefix(s + 1);
    }
    std::string out;
    for (const std::string& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

Result<std::vector<Relationship>> read_relationships(const zip::ZipArchive& archive,
                                                     std::string_view part) {
    std::vector<Relationship> rels;
    const std::string name = part.empty() ? std::string("_rels/.rels") : rels_name(part);
    const zip::ZipMember* member = archive.find(name);
    if (!member) return rels;
    TW_TRY(stream, XmlMemberStream::open(archive, *member));
    for (;;) {
        TW_TRY(e, stream->next());
        if (e.kind == xml::EventKind::EndOfInput) break;
        if (e.kind != xml::EventKind::StartElement || e.local_name() != "Relationship") continue;
        if (attribute_text(e, "TargetMode") == "External") continue;
        rels.push_back({attribute_text(e, "Id"), attribute_text(e, "Type"),
                        resolve_target(part, attribute_text(e, "Target"))});
    }
    return rels;
}

Result<std::string> main_part(const zip::ZipArchive& archive, std::string_view fallback) {
    TW_TRY(rels, read_relationships(archive, ""));
    if (const Relationship* r = find_by_type(rels, "officeDocument")) return r->target;
    return std::string(fallback);
}

const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view kind) {
    for (const Relationship& r : rels) {
        const std::string_view t = r.type;
        if (t.size() > kind.size() && t.substr(t.size() - kind.size()) == kind &&
            t[t.size() - kind.size() - 1] == '/')
            return &r;
    }
    return nullptr;
}

const Relationship* find_by_id(const std::vector<Relationship>& rels, std::string_view id) {
    for (const Relationship& r : rels)
        if (r.id == id) return &r;
    return nullptr;
}

} // namespace tarnwhistle::core::workbook
