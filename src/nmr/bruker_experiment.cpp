#include "nmr/bruker_experiment.hpp"

#include <algorithm>

#include "core/number_parse.hpp"
#include "core/source/local_fs.hpp"
#include "core/text/quoted.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "nmr/bruker_walk.hpp"
#include "nmr/text.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

bool is_file(const core::Fs& fs, const std::string& path) {
    const auto meta = fs.metadata(path);
    return meta && !meta->is_dir;
}

bool is_dir(const core::Fs& fs, const std::string& path) {
    const auto meta = fs.metadata(path);
    return meta && meta->is_dir;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "acqu2", "acqu2s", "proc10ss": the prefix, a decimal number, any number of trailing "s".
bool numbered_name(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = name.substr(prefix.size());
    while (!rest.empty() && rest.back() == 's')
        rest.remove_suffix(1);
    return all_digits(rest);
}

bool experiment_level_name(std::string_view name) {
    return name == "fid" || name == "ser" || name == "acqus" || name == "acqu" ||
           name == "nuslist" || name == "pulseprogram" || numbered_name(name, "acqu");
}

bool processing_level_name(std::string_view name) {
    if (std::find(kProcessedNames.begin(), kProcessedNames.end(), name) != kProcessedNames.end())
        return true;
    return name == "proc" || name == "procs" || numbered_name(name, "proc");
}

std::string strip_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool is_directory_entry(const core::DirEntry& entry) {
    const auto meta = entry.metadata();
    return meta && meta->is_dir;
}

core::Error unknown(const std::string& input) {
    return core::Error(core::UnknownFormatError{input});
}

std::vector<ProcessedSet> processing_sets(const core::Fs& fs, const std::string& dir) {
    std::vector<ProcessedSet> sets;
    const std::string pdata = core::join_path(dir, "pdata");
    auto listing = fs.read_dir(pdata);
    if (!listing) return sets;
    for (const auto& entry : *listing) {
        const auto name = base_name(entry.path());
        const auto procno = core::parse_integer<std::uint32_t>(name, {.plus_sign = false});
        if (!procno || !all_digits(name) || !is_directory_entry(entry)) continue;
        ProcessedSet set;
        set.path = entry.path();
        set.procno = *procno;
        sets.push_back(std::move(set));
    }
    std::sort(sets.begin(), sets.end(), [](const ProcessedSet& a, const ProcessedSet& b) {
        return a.procno != b.procno ? a.procno < b.procno : a.path < b.path;
    });
    return sets;
}

core::Result<void> read_processing_files(const core::Fs& fs, ProcessedSet& set) {
    for (int n = 1; n <= 8; ++n) {
        const std::string name = n == 1 ? "procs" : "proc" + std::to_string(n) + "s";
        TW_TRY(file, read_parameter_file(fs, set.path, name));
        if (!file) break;
        set.proc_files.push_back(std::move(*file));
    }
    for (const auto name : kProcessedNames) {
        const auto meta = fs.metadata(core::join_path(set.path, name));
        if (meta && !meta->is_dir) set.present.emplace_back(std::string(name), meta->len);
    }
    return {};
}

void read_nuslist(const core::Fs& fs, BrukerExperiment& e) {
    const std::string path = core::join_path(e.experiment_dir, "nuslist");
    const auto meta = fs.metadata(path);
    if (!meta || meta->is_dir) return;
    if (meta->len > kMaxParameterFile) {
        e.nuslist_note = "nuslist exceeds 16 MiB: not read";
        return;
    }
    auto bytes = read_small_file(fs, path, "nuslist", kMaxParameterFile);
    const std::vector<std::uint8_t> content =
        bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
    auto parsed = parse_nuslist(content);
    e.nuslist_lines = parsed.lines;
    e.nuslist = std::move(parsed.rows);
    e.nuslist_note = std::move(parsed.note);
}

std::string usage_for_experiments(const std::string& input,
                                  const std::vector<std::pair<std::uint64_t, std::string>>& found) {
    std::string names;
    for (std::size_t i = 0; i < found.size() && i < 12; ++i) {
        if (i) names += ", ";
        names += base_name(found[i].second);
    }
    return input + " is a Bruker data set holding " + std::to_string(found.size()) +
           " experiments (" + names + (found.size() > 12 ? ", …" : "") +
           "); pass one experiment directory, e.g. " + found.front().second;
}

} // namespace

DataRefusal DataRefusal::from(core::Error error) {
    if (const auto* u = error.as<core::UnsupportedError>())
        return DataRefusal{UnsupportedRefusal{u->what, u->hint.value_or("")}};
    return DataRefusal{std::move(error)};
}

std::string DataRefusal::reason_text() const {
    if (const auto* u = std::get_if<UnsupportedRefusal>(&reason)) return "unsupported: " + u->what;
    return core::error::display_error(std::get<core::Error>(reason));
}

core::Error DataRefusal::to_error() const {
    if (const auto* u = std::get_if<UnsupportedRefusal>(&reason))
        return core::error::unsupported_error(u->what, u->hint, kFormatId);
    return std::get<core::Error>(reason);
}

std::string_view base_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_dir(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

bool is_experiment_dir(const core::Fs& fs, const std::string& dir) {
    const bool params =
        is_file(fs, core::join_path(dir, "acqus")) || is_file(fs, core::join_path(dir, "acqu"));
    if (!params) return false;
    return is_file(fs, core::join_path(dir, "fid")) || is_file(fs, core::join_path(dir, "ser")) ||
           is_dir(fs, core::join_path(dir, "pdata"));
}

std::optional<std::string> resolve_experiment(const core::Fs& fs, const std::string& input) {
    const auto meta = fs.metadata(input);
    if (!meta) return std::nullopt;
    const std::string path = strip_trailing_slashes(input);
    if (meta->is_dir) {
        if (is_experiment_dir(fs, path)) return path;
        const std::string parent = parent_dir(path);
        if (base_name(parent) == "pdata") {
            const std::string grand = parent_dir(parent);
            if (is_experiment_dir(fs, grand)) return grand;
        }
        if (base_name(path) == "pdata" && is_experiment_dir(fs, parent)) return parent;
        return std::nullopt;
    }
    const std::string_view name = base_name(path);
    if (!core::text::is_valid_utf8(name)) return std::nullopt;
    const std::string dir = parent_dir(path);
    if (experiment_level_name(name)) {
        if (is_experiment_dir(fs, dir)) return dir;
        return std::nullopt;
    }
    if (processing_level_name(name)) {
        const std::string parent = parent_dir(dir);
        if (base_name(parent) != "pdata") return std::nullopt;
        const std::string grand = parent_dir(parent);
        if (is_experiment_dir(fs, grand)) return grand;
    }
    return std::nullopt;
}

std::vector<std::pair<std::uint64_t, std::string>> list_experiments(const core::Fs& fs,
                                                                    const std::string& dir) {
    std::vector<std::pair<std::uint64_t, std::string>> found;
    auto listing = fs.read_dir(dir);
    if (!listing) return found;
    for (const auto& entry : *listing) {
        if (found.size() >= kMaxExperiments) break;
        const auto name = base_name(entry.path());
        if (!core::text::is_valid_utf8(name)) continue;
        const auto number = core::parse_integer<std::uint64_t>(name);
        if (!number || !is_directory_entry(entry)) continue;
        if (resolve_experiment(fs, entry.path()) != strip_trailing_slashes(entry.path())) continue;
        found.emplace_back(*number, entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

NuslistParse parse_nuslist(std::span<const std::uint8_t> bytes) {
    NuslistParse out;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n')
            ++end;
        const bool blank = std::all_of(
            bytes.begin() + static_cast<std::ptrdiff_t>(start),
            bytes.begin() + static_cast<std::ptrdiff_t>(end), [](std::uint8_t b) {
                return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v';
            });
        if (!blank) ++out.lines;
        start = end + 1;
    }
    const auto decoded = text::decode_text(bytes);
    const std::string_view all = decoded.text;
    std::vector<std::vector<std::uint32_t>> rows;
    std::size_t number = 0;
    for (std::size_t start = 0; start <= all.size();) {
        auto lf = all.find('\n', start);
        if (lf == std::string_view::npos) lf = all.size();
        std::string_view line = all.substr(start, lf - start);
        start = lf + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = core::text::trim_white_space(line);
        if (line.empty()) continue;
        std::vector<std::uint32_t> row;
        std::size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
                ++pos;
            std::size_t token_end = pos;
            while (token_end < line.size() && line[token_end] != ' ' && line[token_end] != '\t')
                ++token_end;
            if (token_end == pos) break;
            const auto value =
                core::parse_integer<std::uint32_t>(line.substr(pos, token_end - pos));
            if (!value) {
                out.note = "nuslist line " + std::to_string(number) + ": " +
                           core::text::quoted(line) + " is not a list of indices";
                return out;
            }
            row.push_back(*value);
            pos = token_end;
        }
        const std::size_t first = rows.empty() ? 0 : rows.front().size();
        if (row.size() > 7 || (!rows.empty() && row.size() != first)) {
            out.note = "nuslist line " + std::to_string(number) + ": " +
                       std::to_string(row.size()) + " indices (other rows have " +
                       std::to_string(first) + ")";
            return out;
        }
        rows.push_back(std::move(row));
    }
    out.rows = std::move(rows);
    return out;
}

core::Result<BrukerExperiment> open_experiment(const core::OpenRequest& request) {
    const core::Fs& fs = *request.fs;
    const auto resolved = resolve_experiment(fs, request.path);
    if (!resolved) {
        const auto meta = fs.metadata(request.path);
        if (!meta || !meta->is_dir) return core::fail(unknown(request.path));
        const auto found = list_experiments(fs, request.path);
        if (found.empty()) return core::fail(unknown(request.path));
        return core::fail(core::error::usage_error(usage_for_experiments(request.path, found)));
    }
    BrukerExperiment e;
    e.experiment_dir = *resolved;
    e.fs = request.fs;
    e.input_name = request.path;
    TW_TRY(acqus, read_parameter_file(fs, e.experiment_dir, "acqus"));
    if (!acqus) {
        TW_TRY(acqu, read_parameter_file(fs, e.experiment_dir, "acqu"));
        acqus = std::move(acqu);
    }
    if (!acqus) {
        return core::fail(core::error::corrupt_error(
            kFormatId, e.experiment_dir + " has no acqus parameter file"));
    }
    e.acqus = std::move(*acqus);
    for (int n = 2; n <= 8; ++n) {
        TW_TRY(with_s, read_parameter_file(fs, e.experiment_dir, "acqu" + std::to_string(n) + "s"));
        if (!with_s) {
            TW_TRY(plain, read_parameter_file(fs, e.experiment_dir, "acqu" + std::to_string(n)));
            with_s = std::move(plain);
        }
        if (!with_s) break;
        e.acqu_dims.push_back(std::move(*with_s));
    }
    for (const char* name : {"fid", "ser"}) {
        const auto meta = fs.metadata(core::join_path(e.experiment_dir, name));
        if (meta && !meta->is_dir) {
            e.data_file = name;
            e.data_file_len = meta->len;
            break;
        }
    }
    read_nuslist(fs, e);
    e.processed_sets = processing_sets(fs, e.experiment_dir);
    for (auto& set : e.processed_sets)
        TW_CHECK(read_processing_files(fs, set));
    auto walk = walk_experiment_files(fs, e.experiment_dir);
    e.files = std::move(walk.files);
    e.files_total_bytes = walk.total_bytes;
    e.files_truncated = walk.truncated;
    if (e.data_file) {
        auto layout = fid_layout(e.acqus, e.acqu_dims, *e.data_file, e.data_file_len);
        if (layout) {
            e.fid = std::move(*layout);
        } else {
            e.fid = DataRefusal::from(std::move(layout).error());
        }
    }
    for (std::size_t i = 0; i < e.processed_sets.size(); ++i) {
        const auto& set = e.processed_sets[i];
        auto layout = processed_layout(set);
        if (!layout) {
            e.processed.push_back({set.procno, i, DataRefusal::from(std::move(layout).error())});
        } else if (*layout) {
            e.processed.push_back({set.procno, i, std::move(**layout)});
        }
    }
    if (e.fid) e.traces.push_back({false, 0});
    for (std::size_t k = 0; k < e.processed.size(); ++k)
        e.traces.push_back({true, k});
    return e;
}

} // namespace tarnwhistle::nmr::bruker
