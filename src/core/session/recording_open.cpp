#include <bit>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/checked_math.hpp"
#include "core/session/recording_session.hpp"
#include "core/source/lossy_utf8.hpp"

namespace tarnwhistle::core::dataset {

namespace {

// The keys of a trace's extra that decide whether two traces share one sample grid.
constexpr std::string_view kGridKeys[] = {
    "sweep_sample_counts", "sweep_start_timestamps_us", "sweep_start_timestamps",
    "sweep_starts_s",      "first_timestamp_us",        "first_timestamp",
};

// Path components: a leading "/" is one; empty and "." components are dropped except a leading
// "." of a relative path.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (!path.empty() && path.front() == '/') {
        out.push_back("/");
        i = 1;
    }
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        if (!part.empty() && (part != "." || (out.empty() && i == 0))) out.push_back(part);
        i = j + 1;
    }
    return out;
}

// The member path relative to the session path when the session path leads it, else the whole
// member path.
std::string member_name(std::string_view session_path, std::string_view member_path) {
    const auto lead = components(session_path);
    const auto parts = components(member_path);
    bool leads = lead.size() <= parts.size();
    for (std::size_t k = 0; leads && k < lead.size(); ++k)
        leads = lead[k] == parts[k];
    if (!leads) return source::lossy_utf8(member_path);
    std::string rest;
    for (std::size_t k = lead.size(); k < parts.size(); ++k) {
        if (!rest.empty()) rest += '/';
        rest += parts[k];
    }
    return source::lossy_utf8(rest);
}

// JSON equality where object members match by key whatever their order.
bool same_json(const JsonValue& a, const JsonValue& b) {
    if (const auto* x = a.as_array()) {
        const auto* y = b.as_array();
        if (y == nullptr || x->size() != y->size()) return false;
        for (std::size_t k = 0; k < x->size(); ++k)
            if (!same_json((*x)[k], (*y)[k])) return false;
        return true;
    }
    if (const auto* x = a.as_object()) {
        const auto* y = b.as_object();
        if (y == nullptr || x->size() != y->size()) return false;
        for (const json::Member& m : *x) {
            const JsonValue* other = y->find(m.key);
            if (other == nullptr || !same_json(m.value, *other)) return false;
        }
        return true;
    }
    if (b.as_array() != nullptr || b.as_object() != nullptr) return false;
    return a == b;
}

bool same_grid_keys(const ExtraMap& a, const ExtraMap& b) {
    for (std::string_view key : kGridKeys) {
        const auto x = a.find(key);
        const auto y = b.find(key);
        if ((x == a.end()) != (y == b.end())) return false;
        if (x != a.end() && !same_json(x->second, y->second)) return false;
    }
    return true;
}

// The fields compared bit for bit; traces that differ here never share a grid.
struct GridKey {
    std::uint64_t rate_bits = 0;
    std::uint64_t sample_count = 0;
    std::uint32_t sweep_count = 0;
    std::optional<std::uint64_t> start_bits{};
    bool operator==(const GridKey&) const = default;
};

struct GridKeyHash {
    std::size_t operator()(const GridKey& k) const {
        std::size_t h = std::hash<std::uint64_t>{}(k.rate_bits);
        const auto mix = [&h](std::uint64_t v) {
            h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        };
        mix(k.sample_count);
        mix(k.sweep_count);
        mix(k.start_bits ? *k.start_bits : 0x7ff8dead00000000ULL);
        return h;
    }
};

GridKey grid_key(const TraceInfo& t) {
    GridKey k;
    k.rate_bits = std::bit_cast<std::uint64_t>(t.sample_rate_hz);
    k.sample_count = t.sample_count;
    k.sweep_count = t.sweep_count;
    if (t.start_s) k.start_bits = std::bit_cast<std::uint64_t>(*t.start_s);
    return k;
}

Error too_many(std::string_view format, const char* what) {
    return error::corrupt_error(format, fmt::format("too many {}", what));
}

// Groups note texts in order of first appearance with the names of the members that wrote them.
class NoteGroups {
public:
    void add(const std::string& note, const std::string& name) {
        const auto [it, added] = index_.try_emplace(note, groups_.size());
        if (added) groups_.push_back({note, {}});
        groups_[it->second].second.push_back(name);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        out.reserve(groups_.size());
        for (const auto& [note, names] : groups_) {
            if (names.size() == 1) {
                out.push_back(fmt::format("{}: {}", names.front(), note));
            } else {
                out.push_back(fmt::format("{} ({})", note, fmt::join(names, ", ")));
            }
        }
        return out;
    }

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> groups_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace

Result<std::unique_ptr<RecordingSession>>
recording_open(std::string_view format, std::string session_path, std::vector<DatasetPtr> members,
               bool merge_channels, AssuranceServices assurance) {
    if (members.empty()) {
        return fail(error::unsupported_error(
            "an empty recording directory",
            "Open a directory that holds the recording's data files, or one file.", format));
    }
    std::unique_ptr<RecordingSession> session(new RecordingSession());
    TW_TRY(base, members.front()->info());
    FileInfo& info = session->info_;
    info.format = std::move(base.format);
    info.format_version = std::move(base.format_version);
    info.path = source::lossy_utf8(session_path);
    info.size_bytes = 0;
    info.plane_count = 0;

    // Session traces by grid, each list in trace order: the first qualifying trace is found
    // without scanning every trace built so far.
    std::unordered_map<GridKey, std::vector<std::size_t>, GridKeyHash> by_grid;
    NoteGroups notes;
    for (std::size_t i = 0; i < members.size(); ++i) {
        TW_TRY(member, members[i]->info());
        if (!member.images.empty() || !member.spectra.empty()) {
            return fail(error::unsupported_error("images or spectra inside a recording session",
                                                 "Open that file on its own.", format));
        }
        const std::string name = member_name(session_path, member.path);
        session->member_names_.push_back(name);
        info.size_bytes = saturating_add(info.size_bytes, member.size_bytes);

        for (TraceInfo& trace : member.traces) {
            for (SignalChannelInfo& channel : trace.channels)
                channel.extra.insert_or_assign("source_file", JsonValue(name));
            const GridKey key = grid_key(trace);
            std::optional<std::size_t> target;
            if (merge_channels) {
                if (const auto found = by_grid.find(key); found != by_grid.end()) {
                    for (std::size_t k : found->second) {
                        // Sources are appended in member order: the last names member i if any.
                        const bool named = session->trace_sources_[k].back().first == i;
                        if (!named && same_grid_keys(info.traces[k].extra, trace.extra)) {
                            target = k;
                            break;
                        }
                    }
                }
            }
            if (target) {
                TraceInfo& joined = info.traces[*target];
                for (SignalChannelInfo& channel : trace.channels) {
                    if (joined.channels.size() > UINT32_MAX)
                        return fail(too_many(format, "channels"));
                    channel.index = static_cast<std::uint32_t>(joined.channels.size());
                    joined.channels.push_back(std::move(channel));
                }
                if (auto files = joined.extra.find("source_files"); files != joined.extra.end()) {
                    if (auto* list = files->second.as_array()) list->emplace_back(name);
                }
                if (!(trace.name && joined.name && *trace.name == *joined.name))
                    joined.name.reset();
                session->trace_sources_[*target].emplace_back(i, trace.index);
                continue;
            }
            if (info.traces.size() > UINT32_MAX) return fail(too_many(format, "traces"));
            const std::uint32_t own_index = trace.index;
            trace.index = static_cast<std::uint32_t>(info.traces.size());
            trace.extra.insert_or_assign("source_files", JsonValue(json::Array{JsonValue(name)}));
            by_grid[key].push_back(info.traces.size());
            info.traces.push_back(std::move(trace));
            session->trace_sources_.push_back({{i, own_index}});
        }

        for (TableInfo& table : member.tables) {
            if (info.tables.size() > UINT32_MAX) return fail(too_many(format, "tables"));
            const std::uint32_t own_index = table.index;
            table.index = static_cast<std::uint32_t>(info.tables.size());
            table.extra.insert_or_assign("source_file", JsonValue(name));
            info.tables.push_back(std::move(table));
            session->table_sources_.emplace_back(i, own_index);
        }
        for (const std::string& note : member.notes)
            notes.add(note, name);
    }

    info.notes.push_back(
        fmt::format("recording session of {} files; each file keeps its own clock and scaling ({})",
                    members.size(),
                    merge_channels ? "channels on an identical sample grid are one trace"
                                   : "one trace per stream"));
    for (std::string& text : notes.texts())
        info.notes.push_back(std::move(text));

    session->members_ = std::move(members);
    session->format_ = format;
    session->assurance_ = std::move(assurance);
    return session;
}

FileInfo recording_info(const RecordingSession& session) {
    return session.info_;
}

ProvenanceMap recording_provenance(const RecordingSession& session) {
    return session.provenance();
}

} // namespace tarnwhistle::core::dataset
