#include "abf/atf.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/source/capped_read.hpp"
#include "core/text/quoted.hpp"
#include "core/text/single_byte.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"

namespace tarnwhistle::abf::atf {

namespace {

constexpr std::string_view kFormat = "atf";

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormat, std::move(detail));
}

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::string_view strip_line_end(std::string_view piece) {
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n'))
        piece.remove_suffix(1);
    return piece;
}

// The line pieces of the text, taken one at a time with their start offsets.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool done() const { return pos_ >= text_.size(); }
    std::uint64_t offset() const { return pos_; }

    // The next piece (line feed included).
    std::string_view next_piece() {
        const std::size_t lf = text_.find('\n', pos_);
        const std::size_t end = lf == std::string_view::npos ? text_.size() : lf + 1;
        const std::string_view piece = text_.substr(pos_, end - pos_);
        pos_ = end;
        return piece;
    }

    core::Result<std::string_view> next_line(std::string_view what) {
        if (done()) return core::fail(corrupt(fmt::format("the file ends before its {}", what)));
        return strip_line_end(next_piece());
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

core::Result<std::string> read_whole(const core::OpenRequest& request) {
    TW_TRY(source, core::source::open_input(request));
    const auto length = source->len();
    if (!length) return core::fail(core::error::io_error(request.path, length.error()));
    if (*length > kMaxBytes) {
        return core::fail(core::error::unsupported_error(
            fmt::format("an ATF file of {} bytes", *length),
            "ATF files up to 2 GiB are read; export the recording as ABF instead.", kFormat));
    }
    std::string out(static_cast<std::size_t>(*length), '\0');
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto* data = reinterpret_cast<std::uint8_t*>(out.data()) + filled;
        auto n = source->read_at(filled, std::span<std::uint8_t>(data, out.size() - filled));
        if (!n) return core::fail(core::error::io_error(request.path, n.error()));
        if (*n == 0) break;
        filled += *n;
    }
    out.resize(filled);
    return out;
}

} // namespace

std::string unquote(std::string_view field) {
    field = core::text::trim_white_space(field);
    while (!field.empty() && field.front() == '"')
        field.remove_prefix(1);
    while (!field.empty() && field.back() == '"')
        field.remove_suffix(1);
    return std::string(core::text::trim_white_space(field));
}

std::optional<std::string> title_unit(std::string_view title) {
    const std::size_t open = title.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = title.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view unit =
        core::text::trim_white_space(title.substr(open + 1, close - open - 1));
    if (unit.empty()) return std::nullopt;
    return std::string(unit);
}

std::vector<std::uint64_t> header_counts(std::string_view line) {
    std::vector<std::uint64_t> out;
    for (const std::string_view word : core::text::white_space_words(line)) {
        std::string_view digits = word;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        if (const auto v = core::parse_integer<std::uint64_t>(digits)) out.push_back(*v);
    }
    return out;
}

std::optional<double> parse_float(std::string_view text) {
    core::NumberSyntax syntax;
    syntax.inf_nan = true;
    return core::parse_double(text, syntax);
}

core::Result<AtfFile> parse(const core::OpenRequest& request) {
    TW_TRY(raw, read_whole(request));
    AtfFile f;
    f.path = request.path;
    if (core::text::is_valid_utf8(raw)) {
        f.text = std::move(raw);
    } else {
        f.text = core::text::latin1_to_string(
            std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    }
    Lines lines(f.text);

    TW_TRY(signature, lines.next_line("signature line"));
    const auto words = core::text::white_space_words(signature);
    if (words.empty() || words[0] != "ATF") return core::fail(corrupt("no ATF signature line"));
    if (words.size() > 1) f.version = std::string(words[1]);

    TW_TRY(counts_line, lines.next_line("header counts"));
    const auto counts = header_counts(counts_line);
    if (counts.size() != 2) {
        return core::fail(
            corrupt(fmt::format("header counts line {}", core::text::quoted(counts_line))));
    }
    const std::uint64_t records = counts[0];
    const std::uint64_t columns = counts[1];
    if (records > 10'000 || columns < 1 || columns > 100'000) {
        return core::fail(
            corrupt(fmt::format("{} header records and {} columns", records, columns)));
    }
    f.record_count = records;
    f.column_count = columns;

    for (std::uint64_t i = 0; i < records; ++i) {
        TW_TRY(line, lines.next_line("header records"));
        const auto fields = split_tabs(line);
        AtfHeaderRecord record;
        const std::string first = unquote(fields[0]);
        const std::size_t eq = first.find('=');
        if (eq != std::string::npos) {
            record.key =
                std::string(core::text::trim_white_space(std::string_view(first).substr(0, eq)));
            const std::string value = first.substr(eq + 1);
            if (!value.empty()) record.values.push_back(value);
        } else {
            record.key = first;
        }
        for (std::size_t k = 1; k < fields.size(); ++k) {
            std::string value = unquote(fields[k]);
            if (!value.empty()) record.values.push_back(std::move(value));
        }
        f.header.push_back(std::move(record));
    }

    TW_TRY(titles_line, lines.next_line("column titles"));
    const auto title_fields = split_tabs(titles_line);
    if (title_fields.size() < columns) {
        return core::fail(
            corrupt(fmt::format("{} column titles for {} columns", title_fields.size(), columns)));
    }
    std::vector<std::string> titles;
    titles.reserve(static_cast<std::size_t>(columns));
    for (std::uint64_t k = 0; k < columns; ++k)
        titles.push_back(unquote(title_fields[static_cast<std::size_t>(k)]));
    f.time_title = titles[0];
    const auto time_unit = title_unit(f.time_title);
    if (!time_unit || *time_unit == "s") {
        f.time_scale = 1.0;
    } else if (*time_unit == "ms") {
        f.time_scale = 0.001;
    } else if (*time_unit == "us" || *time_unit == "\u00B5s") {
        f.time_scale = 0.000001;
    } else {
        return core::fail(core::error::unsupported_error(
            fmt::format("an ATF table whose first column is {} ({})",
                        core::text::quoted(f.time_title), *time_unit),
            "Only time-series ATF files (first column time in s or ms, as Clampfit exports them) "
            "are read.",
            kFormat));
    }
    std::string lowered = f.time_title.substr(0, std::min<std::size_t>(4, f.time_title.size()));
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (lowered != "time") {
        return core::fail(core::error::unsupported_error(
            fmt::format("an ATF table whose first column is {}", core::text::quoted(f.time_title)),
            "Only time-series ATF files (first column time, as Clampfit exports them) are read; "
            "GenePix result files are not.",
            kFormat));
    }

    const std::vector<std::string>* signals = nullptr;
    for (const auto& record : f.header) {
        if (record.key == "Signals") {
            signals = &record.values;
            break;
        }
    }
    std::vector<std::uint64_t> per_channel;
    for (std::uint64_t j = 2; j <= columns; ++j) {
        const std::string& title = titles[static_cast<std::size_t>(j - 1)];
        const std::string& name = signals != nullptr && signals->size() >= j - 1
                                      ? (*signals)[static_cast<std::size_t>(j - 2)]
                                      : title;
        const auto it = std::find(f.channel_names.begin(), f.channel_names.end(), name);
        std::uint64_t channel = 0;
        if (it == f.channel_names.end()) {
            channel = f.channel_names.size();
            f.channel_names.push_back(name);
            per_channel.push_back(0);
        } else {
            channel = static_cast<std::uint64_t>(it - f.channel_names.begin());
        }
        const std::uint64_t sweep = per_channel[static_cast<std::size_t>(channel)]++;
        f.columns.push_back({title, title_unit(title), channel, sweep});
    }
    f.sweep_count = per_channel.empty() ? 0 : per_channel[0];
    if (std::any_of(per_channel.begin(), per_channel.end(),
                    [&](std::uint64_t n) { return n != f.sweep_count; })) {
        f.findings.push_back({core::Severity::Warning, "uneven_sweeps",
                              "channels have different numbers of sweep columns", std::nullopt});
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    f.first_time = nan;
    f.second_time = nan;
    while (!lines.done()) {
        const std::uint64_t start = lines.offset();
        const std::string_view piece = lines.next_piece();
        if (core::text::trim_white_space(piece).empty()) continue;
        if (f.row_offsets.size() < 2) {
            const auto fields = split_tabs(strip_line_end(piece));
            const auto t = parse_float(core::text::trim_white_space(fields[0]));
            (f.row_offsets.empty() ? f.first_time : f.second_time) = t ? *t * f.time_scale : nan;
        }
        f.row_offsets.push_back(start);
    }
    return f;
}

core::Result<std::vector<double>> read_row(const AtfFile& file, std::uint64_t row) {
    const auto i = static_cast<std::size_t>(row);
    const std::size_t start = static_cast<std::size_t>(file.row_offsets[i]);
    const std::size_t end = i + 1 < file.row_offsets.size()
                                ? static_cast<std::size_t>(file.row_offsets[i + 1])
                                : file.text.size();
    const std::string_view line =
        strip_line_end(std::string_view(file.text).substr(start, end - start));
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(file.column_count));
    std::size_t pos = 0;
    while (true) {
        const std::size_t tab = line.find('\t', pos);
        const std::string_view field = core::text::trim_white_space(
            line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
        if (field.empty()) {
            values.push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (const auto v = parse_float(field)) {
            values.push_back(*v);
        } else {
            return core::fail(corrupt(fmt::format("data row {}: invalid float literal", row)));
        }
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    if (values.size() < file.column_count) {
        return core::fail(corrupt(fmt::format("data row {} has {} values for {} columns "
                                              "(truncated?)",
                                              row, values.size(), file.column_count)));
    }
    return values;
}

} // namespace tarnwhistle::abf::atf
