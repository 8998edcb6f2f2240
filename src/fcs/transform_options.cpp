#include "fcs/transform_options.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "fcs/gating_text.hpp"

namespace tarnwhistle::fcs::analysis {

using gating::GatingTransform;
using gating::TransformKind;

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<double> number(std::string_view s) {
    core::NumberSyntax syntax;
    syntax.inf_nan = true;
    return core::parse_double(s, syntax);
}

} // namespace

core::Result<GatingTransform> parse_transform_option(std::string_view text) {
    const auto colon = text.find(':');
    const std::string name = lower_ascii(gating::trim_ws(text.substr(0, colon)));
    std::map<std::string, double> keyed;
    std::vector<double> bare;
    if (colon != std::string_view::npos) {
        std::string_view rest = text.substr(colon + 1);
        while (true) {
            const auto comma = rest.find(',');
            const auto piece = gating::trim_ws(rest.substr(0, comma));
            if (!piece.empty()) {
                if (const auto eq = piece.find('='); eq != std::string_view::npos) {
                    const auto key_text = piece.substr(0, eq);
                    const auto value_text = piece.substr(eq + 1);
                    const auto v = number(gating::trim_ws(value_text));
                    if (!v)
                        return core::fail(core::error::usage_error(
                            fmt::format("transform parameter {} needs a number, got '{}'", key_text,
                                        value_text)));
                    keyed.insert_or_assign(lower_ascii(gating::trim_ws(key_text)), *v);
                } else {
                    const auto v = number(piece);
                    if (!v)
                        return core::fail(core::error::usage_error(
                            fmt::format("transform argument '{}' is not K=V or a number", piece)));
                    bare.push_back(*v);
                }
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    const auto get = [&](std::string_view key, double fallback) {
        const auto it = keyed.find(std::string(key));
        return it == keyed.end() ? fallback : it->second;
    };
    GatingTransform t;
    if (name == "linear" || name == "flin") {
        t = gating::make_transform(TransformKind::Linear, {get("t", 262144), get("a", 0)});
    } else if (name == "log" || name == "flog") {
        t = gating::make_transform(TransformKind::Log, {get("t", 262144), get("m", 4.5)});
    } else if (name == "arcsinh" || name == "asinh" || name == "fasinh") {
        t = gating::make_transform(TransformKind::Arcsinh,
                                   {get("t", 262144), get("m", 4.5), get("a", 0)});
    } else if (name == "logicle" || name == "hyperlog") {
        t = gating::make_transform(name == "logicle" ? TransformKind::Logicle
                                                     : TransformKind::Hyperlog,
                                   {get("t", 262144), get("w", 0.5), get("m", 4.5), get("a", 0)});
    } else if (name == "flowjo-log") {
        t = gating::make_transform(TransformKind::FlowjoLog,
                                   {get("offset", 1), get("decades", 4.5)});
    } else if (name == "flowjo-biex" || name == "biex") {
        t = gating::make_transform(
            TransformKind::FlowjoBiex,
            {get("neg", 0), get("width", -10), get("pos", 4.41854), get("maxrange", 262144)});
    } else if (name == "arcsinh-cofactor" || name == "asinh-cofactor" || name == "cofactor") {
        t = gating::make_transform(TransformKind::ArcsinhCofactor,
                                   {get("cofactor", bare.empty() ? 5.0 : bare.front())});
    } else {
        return core::fail(core::error::usage_error(fmt::format(
            "unknown transform '{}'; use linear, log, arcsinh, logicle, hyperlog, biex, flowjo-log "
            "or arcsinh-cofactor (parameters as NAME:K=V,…)",
            name)));
    }
    if (auto prepared = gating::transform::parse_spec(t); !prepared)
        return core::fail(core::error::usage_error(prepared.error()));
    return t;
}

core::Result<std::vector<std::size_t>> parameter_indices(const std::vector<std::string>& requested,
                                                         const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    for (const auto& r : requested) {
        const auto it = std::find(names.begin(), names.end(), r);
        if (it == names.end()) {
            std::string list;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) list += ", ";
                list += names[i];
            }
            return core::fail(core::error::usage_error(
                fmt::format("parameter '{}' is not in the file ({})", r, list)));
        }
        out.push_back(static_cast<std::size_t>(it - names.begin()));
    }
    return out;
}

std::vector<std::size_t> fluorescence_channels(const std::vector<std::string>& names,
                                               std::size_t from, std::size_t to) {
    std::vector<std::size_t> out;
    for (std::size_t i = from; i < to && i < names.size(); ++i) {
        const std::string lowered = lower_ascii(gating::trim_ws(names[i]));
        const bool scatter =
            lowered.size() >= 3 && (lowered.starts_with("fsc") || lowered.starts_with("ssc"));
        if (scatter || lowered == "time") continue;
        out.push_back(i);
    }
    return out;
}

std::vector<ChannelTransform> channel_transforms(const std::vector<std::size_t>& columns,
                                                 const std::vector<std::string>& names,
                                                 const GatingTransform& transform) {
    std::vector<ChannelTransform> out;
    for (auto c : columns)
        out.push_back({c < names.size() ? names[c] : std::string(), c, transform});
    return out;
}

std::vector<ChannelTransform>
workspace_channel_transforms(const std::vector<std::string>& names,
                             const std::map<std::string, GatingTransform>& transforms) {
    std::vector<ChannelTransform> out;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (const auto it = transforms.find(names[i]); it != transforms.end())
            out.push_back({names[i], i, it->second});
    return out;
}

core::Error pass_sample_error() {
    return core::error::usage_error("pass --sample");
}

} // namespace tarnwhistle::fcs::analysis

namespace tarnwhistle::fcs::gating {
core::Error transform_needs_workspace_error() {
    return core::error::usage_error("--transform workspace needs --workspace");
}
} // namespace tarnwhistle::fcs::gating
