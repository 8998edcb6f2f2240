// The entry of a plate assay: the input read into a plate, the entry layout from the layout file,
// layout text, well flags and standards, then the well-table stage.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "assay/data.hpp"
#include "assay/layout.hpp"
#include "core/number_parse.hpp"
#include "core/saturating.hpp"
#include "core/session/open.hpp"
#include "core/source/local_file.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8_decode.hpp"
#include "core/text/white_space.hpp"

namespace tarnwhistle::assay::data {

namespace {

// Long-form candidates and layout files are read whole up to this size.
constexpr std::uint64_t kTextCap = 64ull << 20;

constexpr std::string_view kAssayHint =
    "Assay analysis reads plate-reader exports (Gen5, SoftMax Pro, BMG, EnVision, Kaleido, Tecan, "
    "SkanIt, plate matrices) or a long CSV with `well` and `value` columns.";
constexpr std::string_view kPlateTableHint =
    "Assay analysis needs a plate table (`tarnwhistle info` → tables[].columns "
    "well,row,col,read,…,value).";

core::Error usage(std::string message) {
    return core::error::usage_error(message);
}

struct SmallText {
    enum class Kind : std::uint8_t { Text, NotRegular, TooLarge } kind = Kind::Text;
    std::string text; // the bytes decoded as UTF-8, invalid sequences replaced
};

// A regular file of at most kTextCap bytes, read whole. A FIFO or device is never read (it could
// block or never end); a larger file is not read at all.
core::Result<SmallText> read_small_text(const std::string& path) {
    auto file = core::LocalFile::open(path);
    if (!file) return core::fail(core::error::io_error(path, file.error()));
    auto regular = (*file)->is_regular();
    if (!regular) return core::fail(core::error::io_error(path, regular.error()));
    if (!*regular) return SmallText{SmallText::Kind::NotRegular, {}};
    auto length = (*file)->len();
    if (!length) return core::fail(core::error::io_error(path, length.error()));
    if (*length > kTextCap) return SmallText{SmallText::Kind::TooLarge, {}};
    std::string bytes(static_cast<std::size_t>(*length), '\0');
    auto read = (*file)->read_exact_at(
        0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    if (!read) return core::fail(core::error::io_error(path, read.error()));
    return SmallText{SmallText::Kind::Text, core::source::lossy_utf8(bytes)};
}

// Whether the path names a file whose extension makes it a long-form candidate.
bool long_table_candidate(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3 || !core::text::is_valid_utf8(ext)) return false;
    const std::string lower = core::text::to_ascii_lower(ext);
    return lower == "csv" || lower == "tsv" || lower == "txt" || lower == "tab";
}

std::optional<std::size_t> column_named(const core::TableInfo& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].name == name) return i;
    return std::nullopt;
}

std::optional<PlateLayout> table_layout(const core::TableInfo& table) {
    std::optional<PlateLayout> definitions;
    if (auto it = table.extra.find("layout_definitions"); it != table.extra.end())
        definitions = layout::embedded_layout(it->second);
    std::optional<PlateLayout> base;
    if (auto it = table.extra.find("layout"); it != table.extra.end())
        base = layout::embedded_layout(it->second);
    if (!base) return definitions;
    if (definitions) layout::merge_layout(*base, std::move(*definitions));
    return base;
}

core::Result<AssayPlate> plate_from_file(const core::FormatRegistry& registry,
                                         const std::string& path, std::uint32_t table_index) {
    TW_TRY(opened, core::session::open_path(registry, path));
    TW_TRY(info, opened.dataset->info());
    const std::string& format = info.format.id;
    if (info.tables.empty())
        return core::fail(core::error::unsupported_error(
            fmt::format("a {} file without tables", format), kAssayHint, "assay"));
    const std::size_t n = info.tables.size();
    if (table_index >= n)
        return core::fail(usage(fmt::format("table {} does not exist (the file has {} table(s): "
                                            "0..{}); see `tarnwhistle info`",
                                            table_index, n, n - 1)));
    const core::TableInfo& table = info.tables[table_index];
    const auto row_col = column_named(table, "row");
    const auto col_col = column_named(table, "col");
    const auto value_col = column_named(table, "value");
    if (!row_col || !col_col || !value_col)
        return core::fail(core::error::unsupported_error(
            fmt::format("table {} of this {} file has no plate columns (row, col, value)",
                        table_index, format),
            kPlateTableHint, "assay"));
    const auto read_col = column_named(table, "read");
    const auto wavelength_col = column_named(table, "wavelength_nm");
    const auto time_col = column_named(table, "time_s");
    TW_TRY(slice, opened.dataset->read_table(table_index, 0, table.row_count));

    const auto cell = [&](std::optional<std::size_t> col, std::size_t i) {
        if (!col || *col >= slice.columns.size() || i >= slice.columns[*col].size())
            return std::nan("");
        return slice.columns[*col][i];
    };
    const auto in_plate = [](double x) { return x >= 1 && x < 1000000; };
    AssayPlate plate;
    plate.format = format;
    plate.name = table.name;
    const std::size_t rows =
        *value_col < slice.columns.size() ? slice.columns[*value_col].size() : 0;
    plate.values.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const double r = cell(row_col, i), c = cell(col_col, i);
        if (!in_plate(r) || !in_plate(c)) continue;
        AssayValue v;
        v.row = core::saturating_cast<std::uint32_t>(r - 1);
        v.col = core::saturating_cast<std::uint32_t>(c - 1);
        const double read = cell(read_col, i);
        v.read = in_plate(read) ? core::saturating_cast<std::uint32_t>(read) : 1;
        if (const double w = cell(wavelength_col, i); std::isfinite(w)) v.wavelength_nm = w;
        if (const double t = cell(time_col, i); std::isfinite(t)) v.time_s = t;
        v.value = cell(value_col, i);
        plate.values.push_back(v);
    }
    if (auto it = table.extra.find("reads"); it != table.extra.end() && it->second.as_array()) {
        plate.reads = reads_from_json(*it->second.as_array());
    } else {
        std::set<std::uint32_t> numbers;
        for (const AssayValue& v : plate.values)
            numbers.insert(v.read);
        for (std::uint32_t n : numbers) {
            AssayRead read;
            read.number = n;
            read.label = fmt::format("read {}", n);
            read.unit = table.columns[*value_col].unit;
            plate.reads.push_back(std::move(read));
        }
    }
    plate.embedded_layout = table_layout(table);
    return plate;
}

core::Result<AssayPlate> read_plate(const core::FormatRegistry& registry, const std::string& path,
                                    const request::AssayRequest& request) {
    if (long_table_candidate(path)) {
        TW_TRY(text, read_small_text(path));
        if (text.kind == SmallText::Kind::Text && looks_like_long_table(text.text))
            return parse_long_table(text.text, core::source::lossy_utf8(path));
    }
    return plate_from_file(registry, path, request.table);
}

struct WellFlag {
    const std::optional<std::string> request::AssayRequest::*list;
    std::string_view option;
    Role role;
};

constexpr WellFlag kFlags[] = {
    {&request::AssayRequest::blank_wells, "--blank-wells", Role::Blank},
    {&request::AssayRequest::positive_wells, "--positive-wells", Role::Positive},
    {&request::AssayRequest::negative_wells, "--negative-wells", Role::Negative},
    {&request::AssayRequest::empty_wells, "--empty-wells", Role::Empty},
};

core::Result<void> apply_flags(PlateLayout& layout, const request::AssayRequest& request) {
    for (const WellFlag& flag : kFlags) {
        const std::optional<std::string>& list = request.*flag.list;
        if (!list) continue;
        auto wells = parse_wells(*list);
        if (!wells) return core::fail(usage(fmt::format("{}: {}", flag.option, wells.error())));
        for (const WellKey& key : *wells) {
            WellLayout& well = layout::well_entry(layout, key.first, key.second);
            well.role = flag.role;
            well.concentration.reset();
            well.sample.reset();
        }
        layout.sources.emplace_back(flag.option);
    }
    return {};
}

// The WELLS of each WELLS=CONCENTRATION item, in order; items that do not parse are left to
// apply_standards, which reports them.
std::vector<std::string_view> standard_lists(std::string_view standards) {
    std::vector<std::string_view> lists;
    std::size_t start = 0;
    while (start <= standards.size()) {
        std::size_t end = standards.find(';', start);
        if (end == std::string_view::npos) end = standards.size();
        const std::string_view item = standards.substr(start, end - start);
        start = end + 1;
        if (const std::size_t eq = item.find('='); eq != std::string_view::npos)
            lists.push_back(item.substr(0, eq));
    }
    return lists;
}

// Each well list is capped, and so is the sum over the well flags and standards, so that a few
// bytes of options never make millions of layout records. Checked before any well is stored.
core::Result<void> check_well_budget(const request::AssayRequest& request) {
    std::uint64_t total = 0;
    const auto count = [&](std::string_view option, std::string_view list) -> core::Result<void> {
        auto wells = parse_wells(list);
        if (!wells) return {}; // reported where the list is applied
        total += wells->size();
        if (total <= kMaxListWells) return {};
        return core::fail(usage(fmt::format(
            "{}: the well lists of the request name more than {} wells", option, kMaxListWells)));
    };
    for (const WellFlag& flag : kFlags)
        if (const auto& list = request.*flag.list) TW_CHECK(count(flag.option, *list));
    if (request.standards)
        for (std::string_view list : standard_lists(*request.standards))
            TW_CHECK(count("--standard", list));
    return {};
}

core::Result<void> apply_standards(PlateLayout& layout, std::string_view standards) {
    std::size_t start = 0;
    while (start <= standards.size()) {
        std::size_t end = standards.find(';', start);
        if (end == std::string_view::npos) end = standards.size();
        const std::string_view item =
            core::text::trim_white_space(standards.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return core::fail(usage(
                fmt::format("--standard: `{}` is not WELLS=CONCENTRATION (e.g. A1,A2=100)", item)));
        const std::string_view written = item.substr(eq + 1);
        auto concentration = core::parse_double(core::text::trim_white_space(written));
        if (!concentration)
            return core::fail(usage(fmt::format("--standard: `{}` is not a number", written)));
        auto wells = parse_wells(item.substr(0, eq));
        if (!wells) return core::fail(usage(fmt::format("--standard: {}", wells.error())));
        for (const WellKey& key : *wells) {
            WellLayout& well = layout::well_entry(layout, key.first, key.second);
            well.role = Role::Standard;
            well.concentration = *concentration;
            well.sample.reset();
        }
    }
    layout.sources.emplace_back("--standard");
    return {};
}

core::Result<std::optional<PlateLayout>> entry_layout(const request::AssayRequest& request) {
    const bool any = request.layout || request.layout_text || request.blank_wells ||
                     request.positive_wells || request.negative_wells || request.empty_wells ||
                     request.standards;
    if (!any) return std::optional<PlateLayout>();
    PlateLayout layout;
    if (request.layout) {
        const std::string& path = *request.layout;
        TW_TRY(text, read_small_text(path));
        if (text.kind == SmallText::Kind::NotRegular)
            return core::fail(usage(fmt::format("layout `{}` is not a regular file", path)));
        if (text.kind == SmallText::Kind::TooLarge)
            return core::fail(
                usage(fmt::format("layout `{}` is larger than 64 MiB ({} bytes)", path, kTextCap)));
        auto parsed = layout::parse_layout_text(text.text, path);
        if (!parsed) return core::fail(usage(std::move(parsed).error()));
        layout::merge_layout(layout, std::move(*parsed));
    }
    if (request.layout_text) {
        auto parsed = layout::parse_layout_text(*request.layout_text, "layout_text");
        if (!parsed) return core::fail(usage(std::move(parsed).error()));
        layout::merge_layout(layout, std::move(*parsed));
    }
    TW_CHECK(check_well_budget(request));
    TW_CHECK(apply_flags(layout, request));
    if (request.standards) TW_CHECK(apply_standards(layout, *request.standards));
    return std::optional<PlateLayout>(std::move(layout));
}

} // namespace

core::Result<AssayReport> run_assay(const core::FormatRegistry& registry, const std::string& path,
                                    const request::AssayRequest& request,
                                    const AnalysisStep& analysis) {
    TW_TRY(plate, read_plate(registry, path, request));
    TW_TRY(layout, entry_layout(request));
    TW_TRY(report, analyse_plate(plate, request, std::move(layout), analysis));
    report.path = core::source::lossy_utf8(path);
    return report;
}

} // namespace tarnwhistle::assay::data
