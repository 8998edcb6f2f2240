// The injection manifest and signal parts of an OpenLab CDS container, and the result-set files
// around it.
#include "chrom/openlab_package.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/checked_math.hpp"
#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/source/mem_fs.hpp"
#include "core/source/mem_source.hpp"
#include "core/source/paths.hpp"
#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"
#include "core/zip/archive.hpp"

namespace tarnwhistle::chrom {

std::optional<std::string> zip_first_member_lower(std::span<const std::uint8_t> head) {
    auto name = core::source::zip_first_member(head);
    if (!name) return std::nullopt;
    for (char& c : *name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return name;
}

bool is_openlab_first_member(std::span<const std::uint8_t> head) {
    const auto name = zip_first_member_lower(head);
    if (!name) return false;
    if (*name == "injection.acmd" || *name == "base/injectionacaml") return true;
    const std::size_t dot = name->find('.');
    const std::string_view id = std::string_view(*name).substr(0, dot);
    const std::string_view ext =
        dot == std::string::npos ? std::string_view() : std::string_view(*name).substr(dot + 1);
    if (id.size() != 36) return false;
    std::size_t hyphens = 0;
    for (const char c : id) {
        if (c == '-') {
            ++hyphens;
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return hyphens == 4 && (ext == "ch" || ext == "it" || ext == "uv" || ext == "uvd");
}

} // namespace tarnwhistle::chrom

namespace tarnwhistle::chrom::openlab_dataset {

namespace {

constexpr std::string_view kFormat = "openlab-cds";
constexpr std::size_t kMaxXmlBytes = 67'108'864;
constexpr std::size_t kMaxXmlNodes = 5'000'000;

// The last component of a path ("" for none, "." or "..").
std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." || last == ".." || last == "/") return {};
    return last;
}

// Stem and extension of one name: a name whose only "." leads, and "..", have no extension.
std::pair<std::string_view, std::optional<std::string_view>>
split_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string parent_folder(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::optional<std::uint64_t> child_u64(core::xml::Node element, std::string_view name) {
    const auto text = child_text(element, name);
    if (!text) return std::nullopt;
    return core::parse_integer<std::uint64_t>(*text);
}

// One decoded member, shared by every signal that names it.
struct DecodedMember {
    std::optional<ChemStationHeader> header;
    PartContent content;
    std::optional<std::string> note; // a spectra member the ChemStation reader refused
};

core::Error decoded_cap_error(std::uint64_t cap) {
    return core::error::unsupported_error(
        fmt::format("more than {} bytes of signal parts in one injection container", cap),
        "The parts of this container are larger than one injection is read at once; report "
        "this file.",
        kFormat);
}

core::Result<DecodedMember> decode_member(const core::zip::ZipArchive& archive,
                                          const core::zip::ZipMember& member, PartKind kind,
                                          const ManifestSignal& signal, InjectionParts& out) {
    DecodedMember decoded{std::nullopt, PartNotDecoded{}, std::nullopt};
    TW_TRY(bytes, archive.read(member));
    const std::span<const std::uint8_t> data = bytes.span();
    if (kind == PartKind::Spectra) {
        decoded.header = chemstation_header::parse(data);
        const std::string name = core::source::normalize_path(signal.trace_id + ".uv");
        std::map<std::string, core::SourcePtr> files{
            {name, core::MemSource::from_bytes(name, std::move(bytes))}};
        auto fs = std::make_shared<core::MemFs>(files);
        auto opened = ChemStationDataset::open(core::OpenRequest{name, fs});
        if (opened) {
            decoded.content = PartSpectra{out.spectra.size()};
            out.spectra.push_back(std::shared_ptr<const ChemStationDataset>(std::move(*opened)));
        } else {
            decoded.note = fmt::format("{}: spectra part not read: {}", member.name,
                                       core::error::display_error(opened.error()));
        }
        return decoded;
    }
    if (!chemstation_header::sniff_version(data)) return decoded;
    auto header = chemstation_header::parse(data);
    if (!header) return decoded;
    const std::uint64_t offset = header->header_len;
    const bool has_body = offset >= 1 && offset <= data.size();
    const auto body =
        has_body ? data.subspan(static_cast<std::size_t>(offset)) : std::span<const std::uint8_t>{};
    if (kind == PartKind::Curve) {
        decoded.content =
            has_body ? chemstation_header::decode_instrument_curve(body) : InstrumentCurve{};
    } else if (!has_body && (header->encoding == BodyEncoding::DeltaRecords ||
                             header->encoding == BodyEncoding::SecondDifference ||
                             header->encoding == BodyEncoding::Float64)) {
        DecodedBody empty;
        empty.end = BodyEnd{EndKind::Truncated, 0, {}};
        decoded.content = std::move(empty);
    } else if (header->encoding == BodyEncoding::DeltaRecords) {
        decoded.content = chemstation_header::decode_delta_records(body);
    } else if (header->encoding == BodyEncoding::SecondDifference) {
        decoded.content =
            chemstation_header::decode_second_difference(body, header->version == "181");
    } else if (header->encoding == BodyEncoding::Float64) {
        decoded.content = chemstation_header::decode_float64(body);
    }
    decoded.header = std::move(*header);
    return decoded;
}

std::string kind_segment(std::string_view encoding) {
    const std::size_t slash = encoding.rfind('/');
    return std::string(slash == std::string_view::npos ? encoding : encoding.substr(slash + 1));
}

} // namespace

std::optional<core::xml::Node> first_element(core::xml::Node element, std::string_view name) {
    // Document order over the subtree, the element itself first.
    std::vector<core::xml::Node> stack{element};
    while (!stack.empty()) {
        const core::xml::Node node = stack.back();
        stack.pop_back();
        if (!node.is_element()) continue;
        if (node.local_name() == name) return node;
        std::vector<core::xml::Node> children;
        for (core::xml::Node c = node.first_child(); c; c = c.next_sibling())
            children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

tl::expected<core::xml::Document, std::string> parse_xml(std::string_view text) {
    if (text.size() > kMaxXmlBytes)
        return tl::unexpected(fmt::format("{} bytes of XML (limit {})", text.size(), kMaxXmlBytes));
    core::xml::DocumentOptions options;
    options.allow_doctype = false;
    options.max_nodes = kMaxXmlNodes;
    auto doc = core::xml::Document::parse(text, options);
    if (!doc) return tl::unexpected("XML: " + core::error::display_error(doc.error()));
    return std::move(*doc);
}

std::optional<std::string> child_text(core::xml::Node element, std::string_view name) {
    const auto found = first_element(element, name);
    if (!found) return std::nullopt;
    const core::xml::Node first = found->first_child();
    if (!first || !first.is_text()) return std::nullopt;
    const std::string_view t = core::text::trim_white_space(first.text());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<double> child_f64(core::xml::Node element, std::string_view name) {
    const auto text = child_text(element, name);
    if (!text) return std::nullopt;
    const auto value = core::parse_double(*text, core::NumberSyntax{true, true, false});
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> child_u32(core::xml::Node element, std::string_view name) {
    const auto text = child_text(element, name);
    if (!text) return std::nullopt;
    return core::parse_integer<std::uint32_t>(*text);
}

tl::expected<InjectionManifest, std::string> parse_manifest(std::string_view text) {
    auto doc = parse_xml(text);
    if (!doc) return tl::unexpected(std::move(doc).error());
    const core::xml::Node root = doc->root();
    if (root.local_name() != "ACMD")
        return tl::unexpected(fmt::format("root element is <{}>, not <ACMD>", root.local_name()));
    const auto info = first_element(root, "InjectionInfo");
    if (!info) return tl::unexpected(std::string("no <InjectionInfo> element"));
    InjectionManifest m;
    m.version = child_text(*info, "Version");
    m.location = child_text(*info, "Location");
    m.injection_source = child_text(*info, "InjectionSource");
    m.injection_volume = child_f64(*info, "InjectionVolume");
    m.injection_volume_units = child_text(*info, "InjectionVolumeUnits");
    m.sequence_line = child_u32(*info, "SequenceLine");
    m.replicate = child_u32(*info, "Replicate");
    m.sample_name = child_text(*info, "SampleName");
    m.run_operator = child_text(*info, "RunOperator");
    m.barcode = child_text(*info, "Barcode");
    m.run_date_time = child_text(*info, "RunDateTime");
    m.acquisition_method = child_text(*info, "AcquisitionMethod");
    const auto signals = first_element(*info, "Signals");
    if (!signals) return m;
    for (core::xml::Node s = signals->first_child(); s; s = s.next_sibling()) {
        if (!s.is_element() || s.local_name() != "Signal") continue;
        ManifestSignal signal;
        auto trace_id = child_text(s, "TraceId");
        if (!trace_id) continue;
        signal.trace_id = std::move(*trace_id);
        signal.encoding = child_text(s, "Encoding").value_or("");
        signal.channel_name = child_text(s, "ChannelName").value_or(signal.trace_id);
        signal.device_name = child_text(s, "DeviceName");
        signal.device_number = child_u32(s, "DeviceNumber");
        signal.description = child_text(s, "Description");
        signal.time_start = child_f64(s, "TimeStart");
        signal.time_end = child_f64(s, "TimeEnd");
        signal.minimum = child_f64(s, "Minimum");
        signal.maximum = child_f64(s, "Maximum");
        signal.slope = child_f64(s, "Slope");
        signal.number_of_values = child_u64(s, "NumberOfValues");
        signal.number_of_records = child_u64(s, "NumberOfRecords");
        signal.units = child_text(s, "Units");
        if (first_element(s, "IsIntegrable")) {
            const auto text = child_text(s, "IsIntegrable");
            signal.is_integrable = text && core::text::equals_ignore_ascii_case(*text, "true")
                                       ? Integrable::True
                                       : Integrable::False;
        }
        m.signals.push_back(std::move(signal));
    }
    return m;
}

PartKind part_kind(std::string_view encoding) {
    const std::string last = kind_segment(encoding);
    if (last.starts_with("InstrumentTrace")) return PartKind::Curve;
    if (last.starts_with("Spectra")) return PartKind::Spectra;
    if (last.starts_with("Signal")) return PartKind::Signal;
    return PartKind::Unknown;
}

core::Result<InjectionParts> build_parts(const InjectionManifest& manifest,
                                         const core::zip::ZipArchive& archive,
                                         std::uint64_t decoded_cap) {
    InjectionParts out;
    const auto& members = archive.members();
    // Members by lower-cased stem, in directory order, so each signal finds its candidates
    // without scanning the whole directory.
    std::unordered_map<std::string, std::vector<std::size_t>> by_stem;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string_view last = last_component(members[i].name);
        if (last.empty()) continue;
        by_stem[core::text::to_ascii_lower(split_extension(last).first)].push_back(i);
    }
    std::unordered_map<std::size_t, DecodedMember> decoded;
    std::uint64_t decoded_bytes = 0;
    std::vector<std::string> missing, undecoded, short_parts;
    for (const ManifestSignal& signal : manifest.signals) {
        SignalPart part;
        part.signal = signal;
        const PartKind kind = part_kind(signal.encoding);
        const char* extension = kind == PartKind::Curve     ? "it"
                                : kind == PartKind::Spectra ? "uv"
                                : kind == PartKind::Signal  ? "ch"
                                                            : nullptr;
        std::optional<std::size_t> match;
        if (const auto it = by_stem.find(core::text::to_ascii_lower(signal.trace_id));
            it != by_stem.end()) {
            for (const std::size_t i : it->second) {
                const auto ext = split_extension(last_component(members[i].name)).second;
                if (!extension || (ext && core::text::equals_ignore_ascii_case(*ext, extension))) {
                    match = i;
                    break;
                }
            }
        }
        if (!match) {
            missing.push_back(signal.channel_name);
            out.parts.push_back(std::move(part));
            continue;
        }
        const core::zip::ZipMember& member = members[*match];
        part.member = member.name;
        part.member_size = member.uncompressed_size;
        if (kind == PartKind::Unknown) {
            part.content = PartNotDecoded{};
        } else {
            auto cached = decoded.find(*match);
            if (cached == decoded.end()) {
                decoded_bytes = core::saturating_add(decoded_bytes, member.uncompressed_size);
                if (decoded_bytes > decoded_cap) return core::fail(decoded_cap_error(decoded_cap));
                TW_TRY(result, decode_member(archive, member, kind, signal, out));
                if (result.note) out.notes.push_back(*result.note);
                cached = decoded.emplace(*match, std::move(result)).first;
            }
            part.header = cached->second.header;
            part.content = cached->second.content;
        }
        if (std::holds_alternative<PartNotDecoded>(part.content))
            undecoded.push_back(
                fmt::format("{} ({})", signal.channel_name, kind_segment(signal.encoding)));
        if (signal.number_of_values) {
            std::optional<std::uint64_t> held;
            if (const auto* s = std::get_if<DecodedBody>(&part.content)) held = s->values.size();
            if (const auto* c = std::get_if<InstrumentCurve>(&part.content))
                held = c->values.size();
            if (held && *held < *signal.number_of_values)
                short_parts.push_back(fmt::format("{} ({} of {})", signal.channel_name, *held,
                                                  *signal.number_of_values));
        }
        out.parts.push_back(std::move(part));
    }
    std::vector<std::string> notes;
    if (!missing.empty())
        notes.push_back(fmt::format("the manifest lists {} signal(s) the container has no part "
                                    "for: {}",
                                    missing.size(), fmt::join(missing, ", ")));
    if (!undecoded.empty())
        notes.push_back(fmt::format("listed but not decoded: {}", fmt::join(undecoded, ", ")));
    if (!short_parts.empty())
        notes.push_back(fmt::format("signal parts hold fewer values than the manifest declares: "
                                    "{}; run `check`",
                                    fmt::join(short_parts, ", ")));
    // Spectra refusals arose while the parts were built; the summary notes follow them.
    for (std::string& note : notes)
        out.notes.push_back(std::move(note));
    return out;
}

std::optional<core::FormatMatch> detect(std::span<const std::uint8_t> head,
                                        const core::OpenRequest& request) {
    const auto meta = request.fs->metadata(request.path);
    if (meta && meta->is_dir) {
        if (core::source::has_extension(request.path, {"rslt"}) &&
            !list_injection_files(*request.fs, request.path).empty())
            return core::FormatMatch{kFormat, core::DetectConfidence::ExtensionOnly,
                                     "an OpenLab CDS result-set folder: open one of its .dx files"};
        return std::nullopt;
    }
    static constexpr std::uint8_t kLocal[] = {0x50, 0x4B, 0x03, 0x04};
    static constexpr std::uint8_t kEmpty[] = {0x50, 0x4B, 0x05, 0x06};
    static constexpr std::uint8_t kSpanned[] = {0x50, 0x4B, 0x07, 0x08, 0x50, 0x4B, 0x03, 0x04};
    const auto starts = [&](std::span<const std::uint8_t> sig) {
        return head.size() >= sig.size() && std::equal(sig.begin(), sig.end(), head.begin());
    };
    if (!starts(kLocal) && !starts(kEmpty) && !starts(kSpanned)) return std::nullopt;
    const bool ext = core::source::has_extension(request.path, {"dx", "rx"});
    if (is_openlab_first_member(head))
        return core::FormatMatch{
            kFormat, ext ? core::DetectConfidence::Definite : core::DetectConfidence::Likely,
            std::nullopt};
    if (!ext) return std::nullopt;
    const auto first = zip_first_member_lower(head);
    if (first && (*first == "[content_types].xml" || *first == "_rels/.rels"))
        return core::FormatMatch{kFormat, core::DetectConfidence::Definite, std::nullopt};
    return core::FormatMatch{kFormat, core::DetectConfidence::ExtensionOnly,
                             "a zip archive with an OpenLab CDS extension but an unexpected first "
                             "member"};
}

std::vector<std::string> list_injection_files(const core::Fs& fs, const std::string& folder) {
    std::vector<std::string> names;
    auto listing = fs.read_dir(folder);
    if (!listing) return names;
    for (const core::DirEntry& entry : *listing) {
        const std::string name = core::source::lossy_utf8(last_component(entry.path()));
        const auto ext = split_extension(name).second;
        if (!name.empty() && ext && core::text::equals_ignore_ascii_case(*ext, "dx"))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> find_sibling(const core::Fs& fs, const std::string& path,
                                        std::string_view extension) {
    const std::string_view last = last_component(path);
    if (last.empty()) return std::nullopt;
    const auto [stem_view, ext] = split_extension(last);
    const std::string stem = core::text::to_ascii_lower(core::source::lossy_utf8(stem_view));
    const std::string base = ext ? path.substr(0, path.size() - ext->size()) : path + ".";
    const std::string guess = base + std::string(extension);
    if (auto meta = fs.metadata(guess); meta && !meta->is_dir) return guess;
    auto listing = fs.read_dir(parent_folder(path));
    if (!listing) return std::nullopt;
    for (const core::DirEntry& entry : *listing) {
        const std::string name = core::source::lossy_utf8(last_component(entry.path()));
        const auto [entry_stem, entry_ext] = split_extension(name);
        if (!entry_ext || !core::text::equals_ignore_ascii_case(*entry_ext, extension)) continue;
        if (core::text::to_ascii_lower(entry_stem) != stem) continue;
        if (auto meta = fs.metadata(entry.path()); meta && !meta->is_dir) return entry.path();
    }
    return std::nullopt;
}

std::string single_quoted_body(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

core::Error result_set_refusal(const core::Fs& fs, const std::string& folder) {
    const auto names = list_injection_files(fs, folder);
    std::string hint;
    if (names.empty()) {
        hint = "Open the injection files (.dx) of the result set one at a time.";
    } else {
        const std::vector<std::string> first(
            names.begin(), names.begin() + std::min<std::size_t>(names.size(), 5));
        // The folder name comes from the file system: it is pasted as one shell word, so a quote
        // in it cannot end the word and run the rest as a command.
        hint = fmt::format("A result set holds one .dx per injection ({} here, e.g. {}); open one, "
                           "or run `tarnwhistle batch '{}/*.dx'`.",
                           names.size(), fmt::join(first, ", "), single_quoted_body(folder));
    }
    return core::error::unsupported_error("an OpenLab CDS result-set folder as one data set", hint,
                                          kFormat);
}

} // namespace tarnwhistle::chrom::openlab_dataset
