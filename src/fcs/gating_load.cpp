#include "fcs/gating_load.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/io_error.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "fcs/gating_parameters.hpp"
#include "fcs/gating_text.hpp"
#include "fcs/gatingml_reader.hpp"

namespace tarnwhistle::fcs::gating {

namespace {

constexpr std::string_view kWsp = "flowjo-wsp";
constexpr std::string_view kKindHint =
    "Pass a FlowJo 10 workspace (.wsp) with --workspace or a Gating-ML 2.0 file with --gatingml.";

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string> sample_keyword(const WorkspaceSample& s, std::string_view name) {
    for (const auto& [k, v] : s.keywords)
        if (ascii_equal_ignore_case(k, name)) return v;
    return std::nullopt;
}

// The root element's local name, none when the text holds no element name.
std::optional<std::string> root_local_name(std::string_view text) {
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        if (at + 1 < text.size() && (text[at + 1] == '!' || text[at + 1] == '?')) {
            at = text.find('<', at + 1);
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size()) {
            const auto cp = core::text::decode_utf8_at(text, end);
            const char c = text[end];
            if (c == '/' || c == '>' || (cp && core::text::is_white_space(cp->code_point))) break;
            end += cp ? cp->length : 1;
        }
        std::string_view name = text.substr(at + 1, end - at - 1);
        if (const auto colon = name.rfind(':'); colon != std::string_view::npos)
            name.remove_prefix(colon + 1);
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    return std::nullopt;
}

std::string uri_file_name(std::string_view uri) {
    const auto slash = uri.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
    std::string bytes;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < last.size(); ++i) {
        if (last[i] == '%' && i + 2 < last.size() && hex(last[i + 1]) >= 0 &&
            hex(last[i + 2]) >= 0) {
            bytes += static_cast<char>(hex(last[i + 1]) * 16 + hex(last[i + 2]));
            i += 2;
        } else {
            bytes += last[i];
        }
    }
    // Invalid sequences become U+FFFD.
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        if (const auto cp = core::text::decode_utf8_at(bytes, i)) {
            out.append(bytes, i, cp->length);
            i += cp->length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

core::Result<std::size_t> choose_for_workspace(const WorkspaceDocument& doc,
                                               const std::optional<std::string>& sample,
                                               const FcsContext& fcs) {
    std::optional<std::string> file_name;
    const auto name = std::filesystem::path(fcs.path).filename().string();
    if (core::text::is_valid_utf8(name)) file_name = name;
    std::optional<std::string> fil;
    if (fcs.data_set)
        if (const auto v = lookup_keyword(*fcs.data_set, "$FIL")) fil = std::string(*v);
    auto chosen = wsp::choose_sample(doc.samples, sample, file_name, fil);
    if (chosen || sample) return chosen;
    if (fcs.data_set) {
        const auto* ds = fcs.data_set;
        const auto matches = wsp::samples_by_keywords(doc.samples, [ds](std::string_view k) {
            const auto v = lookup_keyword(*ds, k);
            return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
        });
        if (matches.size() == 1) return matches[0];
    }
    return chosen;
}

} // namespace

namespace wsp {

std::string sample_list_text(const std::vector<WorkspaceSample>& samples) {
    std::string out;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{} (id {})", samples[i].name, samples[i].id);
    }
    return out;
}

core::Error sample_choice_error() {
    return core::error::usage_error(
        "pass --sample to choose the workspace sample whose gates to use");
}

core::Error pass_sample_text() {
    return core::error::usage_error("pass --sample to choose the workspace sample");
}

core::Result<std::size_t> choose_sample(const std::vector<WorkspaceSample>& samples,
                                        const std::optional<std::string>& requested,
                                        const std::optional<std::string>& file_name,
                                        const std::optional<std::string>& fil) {
    if (requested) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].name == *requested || samples[i].id == *requested) return i;
        return core::fail(core::error::usage_error(
            fmt::format("sample '{}' is not in the workspace; its samples are: {}", *requested,
                        sample_list_text(samples))));
    }
    const auto only_one = [](const std::vector<std::size_t>& v) -> std::optional<std::size_t> {
        if (v.size() == 1) return v[0];
        return std::nullopt;
    };
    if (file_name) {
        std::vector<std::size_t> hits;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].name == *file_name ||
                (samples[i].uri && uri_file_name(*samples[i].uri) == *file_name))
                hits.push_back(i);
        if (const auto one = only_one(hits)) return *one;
    }
    if (fil && !trim_ws(*fil).empty()) {
        std::vector<std::size_t> hits;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto v = sample_keyword(samples[i], "$FIL");
            if (v && trim_ws(*v) == trim_ws(*fil)) hits.push_back(i);
        }
        if (const auto one = only_one(hits)) return *one;
    }
    if (samples.size() == 1) return std::size_t{0};
    return core::fail(core::error::usage_error(
        fmt::format("cannot tell which workspace sample this FCS file is; pass --sample NAME. "
                    "Samples: {}",
                    sample_list_text(samples))));
}

std::vector<std::size_t> samples_by_keywords(const std::vector<WorkspaceSample>& samples,
                                             const KeywordLookup& lookup) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int agree = 0;
        bool tot = false, rejected = false;
        for (std::string_view k : {"$TOT", "$BTIM", "$ETIM", "$DATE", "$CYT", "$CYTSN"}) {
            const auto mine = sample_keyword(samples[i], k);
            const auto theirs = lookup(k);
            if (!mine || !theirs) continue;
            if (trim_ws(*mine) != trim_ws(*theirs)) {
                rejected = true;
                break;
            }
            ++agree;
            if (k == "$TOT") tot = true;
        }
        if (!rejected && agree >= 3 && tot) out.push_back(i);
    }
    return out;
}

} // namespace wsp

namespace xml {

core::Result<GatingFile> load_gating_file(const std::string& path,
                                          const std::optional<std::string>& sample,
                                          const std::optional<FcsContext>& fcs) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        return core::fail(
            core::error::io_error(path, core::IoError::from_os(ec ? ec.value() : ENOENT)));
    if (std::filesystem::is_directory(status))
        return core::fail(core::error::usage_error(
            fmt::format("{} is a directory, not a workspace or Gating-ML file", path)));
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return core::fail(core::error::io_error(path, core::IoError::from_os(ec.value())));
    if (size > kMaxGatingFileBytes)
        return core::fail(
            core::error::unsupported_error(fmt::format("{} bytes of XML", size),
                                           "Gating files larger than 512 MiB are not read.", kWsp));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    {
        std::ifstream in(path, std::ios::binary);
        if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return core::fail(
                core::error::io_error(path, core::IoError::from_os(errno ? errno : EIO)));
    }
    std::string_view view = bytes;
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    std::string text;
    if (core::text::is_valid_utf8(view)) {
        text.assign(view);
    } else {
        text = core::text::latin1_to_string(
            {reinterpret_cast<const std::uint8_t*>(view.data()), view.size()});
    }
    bytes.clear();
    bytes.shrink_to_fit();
    const auto root = root_local_name(text);
    const auto not_gating = [&](std::string detail) {
        return core::error::unsupported_error(fmt::format("{}: {}", path, detail), kKindHint, kWsp);
    };
    if (!root)
        return core::fail(not_gating("the file is not an XML document (other programs, CytExpert "
                                     "for one, also use the .wsp extension)"));
    if (*root == "Gating-ML") {
        TW_TRY(doc, gatingml::parse_document(text));
        return GatingFile{std::nullopt, std::move(doc), "gating-ml"};
    }
    if (*root != "Workspace") {
        const bool name_like = std::all_of(root->begin(), root->end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == ':' || c == '_';
        });
        return core::fail(not_gating(
            name_like
                ? fmt::format("root element <{}> is neither a FlowJo <Workspace> nor <Gating-ML>",
                              *root)
                : std::string("the file is not an XML document (other programs, CytExpert for "
                              "one, also use the .wsp extension)")));
    }
    TW_TRY(doc, wsp::parse_workspace(text, path));
    GatingFile out;
    out.format = "flowjo-wsp";
    if (fcs) {
        TW_TRY(chosen, choose_for_workspace(doc, sample, *fcs));
        out.chosen_sample = chosen;
    } else if (sample) {
        TW_TRY(chosen, wsp::choose_sample(doc.samples, sample, std::nullopt, std::nullopt));
        out.chosen_sample = chosen;
    } else if (doc.samples.size() == 1) {
        out.chosen_sample = 0;
    }
    out.content = std::move(doc);
    return out;
}

} // namespace xml
} // namespace tarnwhistle::fcs::gating
