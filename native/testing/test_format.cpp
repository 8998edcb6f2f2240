#include "testing/test_format.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "core/number_parse.hpp"
#include "core/source/local_fs.hpp"
#include "core/saturating.hpp"

namespace tarnwhistle::native::testing {

namespace {

constexpr std::string_view kMagic = "TWTEST\n";
constexpr const char* kId = "tw-test";

class TestDataset final : public core::Dataset {
public:
    TestDataset(std::string path, std::uint64_t size, std::vector<std::vector<double>> columns)
        : path_(std::move(path)), size_(size), columns_(std::move(columns)) {}

    // A file whose one image is a blank plane of the given size instead of its rows (for
    // measuring the hand-over of large planes).
    void set_blank_plane(std::uint32_t width, std::uint32_t height) {
        blank_ = std::pair(width, height);
    }

    std::uint64_t rows() const { return columns_.empty() ? 0 : columns_[0].size(); }

    core::Result<core::FileInfo> info() const override {
        core::FileInfo info;
        info.path = path_;
        info.size_bytes = size_;
        info.format = descriptor();
        core::ImageInfo image;
        image.size_x = blank_ ? blank_->first : static_cast<std::uint32_t>(columns_.size());
        image.size_y = blank_ ? blank_->second : static_cast<std::uint32_t>(rows());
        image.size_z = image.size_c = image.size_t = 1;
        image.dimension_order = "XYCZT";
        image.pixel_type = core::PixelType::Uint16;
        image.plane_count = 1;
        info.images.push_back(image);
        core::TableInfo table;
        table.row_count = rows();
        info.tables.push_back(table);
        core::SpectraInfo run;
        run.scan_count = rows();
        info.spectra.push_back(run);
        info.plane_count = 1;
        return info;
    }
    core::Result<core::JsonValue> vendor() const override {
        core::json::Object o;
        o.set("rows", core::JsonValue(rows()));
        return core::JsonValue(std::move(o));
    }
    core::ProvenanceMap provenance() const override {
        return {{"tables[].row_count", core::EvidenceKind::Spec}};
    }
    core::Result<std::vector<core::LsEntry>> entries() const override {
        return std::vector<core::LsEntry>{{"header", "TWTEST", 0, kMagic.size(), std::nullopt, std::nullopt}};
    }
    core::Result<core::Plane> read_plane(std::uint32_t image, core::PlaneIndex index) const override {
        if (image != 0 || index.c != 0 || index.z != 0 || index.t != 0)
            return core::fail(core::error::usage_error("plane out of range (file has 1 plane)"));
        if (blank_) {
            const std::uint64_t n = std::uint64_t{blank_->first} * blank_->second * 2;
            auto bytes = core::Bytes::zeroed(static_cast<std::size_t>(n));
            if (!bytes) return core::fail(core::error::other_error("out of memory"));
            return core::Plane{std::move(*bytes), blank_->first, blank_->second, 1,
                               core::PixelType::Uint16};
        }
        const std::uint64_t w = columns_.size(), h = rows();
        auto bytes = core::Bytes::zeroed(static_cast<std::size_t>(w * h * 2));
        if (!bytes) return core::fail(core::error::other_error("out of memory"));
        for (std::uint64_t y = 0; y < h; ++y) {
            for (std::uint64_t x = 0; x < w; ++x) {
                const auto v = core::saturating_cast<std::uint16_t>(columns_[x][y]);
                (*bytes)[(y * w + x) * 2] = static_cast<std::uint8_t>(v & 0xff);
                (*bytes)[(y * w + x) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        return core::Plane{std::move(*bytes), static_cast<std::uint32_t>(w),
                           static_cast<std::uint32_t>(h), 1, core::PixelType::Uint16};
    }
    core::Result<core::CheckReport> check() const override {
        core::CheckReport r;
        r.path = path_;
        r.format = kId;
        r.checks_performed = {"file parsed"};
        if (rows() == 0) r.push({core::Severity::Warning, "no_rows", "the file holds no rows", 7});
        return r;
    }
    core::Result<core::CheckReport> check_structure() const override { return check(); }
    core::Result<core::TableSlice> read_table(std::uint32_t table, std::uint64_t first,
                                              std::uint64_t max) const override {
        if (table != 0)
            return core::fail(core::error::usage_error(
                fmt::format("table {} out of range (file has 1 table)", table)));
        core::TableSlice slice{table, first, {}};
        for (const auto& c : columns_) slice.columns.push_back(cut(c, first, max));
        return slice;
    }
    core::Result<core::TraceSlice> read_trace(std::uint32_t trace, std::uint32_t sweep,
                                              std::uint64_t first, std::uint64_t max) const override {
        if (trace != 0 || sweep != 0)
            return core::fail(core::error::usage_error("trace out of range (file has 1 trace)"));
        core::TraceSlice slice{trace, sweep, first, {}};
        for (const auto& c : columns_) slice.channels.push_back(cut(c, first, max));
        return slice;
    }
    std::optional<core::Assurance> assurance() const override { return std::nullopt; }
    // Row r is spectrum r: scan 100 + r, MS level 1 + r % 2, retention time 1.5 r; its peaks are
    // the row's values at m/z 1, 2, ...
    core::Result<core::Spectrum> read_spectrum(std::uint32_t run, std::uint64_t index,
                                               bool) const override {
        if (run != 0) return core::fail(core::error::usage_error("run out of range (1 run)"));
        if (index >= rows())
            return core::fail(core::error::usage_error(fmt::format(
                "spectrum index {} out of range (file has {} spectra)", index, rows())));
        core::Spectrum s;
        s.index = index;
        s.scan_number = 100 + index;
        s.ms_level = 1 + static_cast<std::uint32_t>(index % 2);
        s.rt_s = 1.5 * static_cast<double>(index);
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            s.mz.push_back(static_cast<double>(c + 1));
            s.intensity.push_back(static_cast<float>(columns_[c][index]));
        }
        return s;
    }

    static core::FormatDescriptor descriptor() {
        core::FormatDescriptor d;
        d.id = kId;
        d.name = "Test table";
        d.vendor = "tarnwhistle";
        d.extensions = {"twt"};
        d.family = "test";
        d.can_read = true;
        return d;
    }

private:
    static std::vector<double> cut(const std::vector<double>& c, std::uint64_t first, std::uint64_t max) {
        const std::uint64_t start = std::min<std::uint64_t>(first, c.size());
        const std::uint64_t n = std::min<std::uint64_t>(max, c.size() - start);
        return {c.begin() + static_cast<std::ptrdiff_t>(start),
                c.begin() + static_cast<std::ptrdiff_t>(start + n)};
    }

    std::string path_;
    std::uint64_t size_;
    std::vector<std::vector<double>> columns_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> blank_;
};

core::Result<core::DatasetPtr> parse(const std::string& path, std::string_view text) {
    if (!text.starts_with(kMagic)) return core::fail(core::error::corrupt_error(kId, "missing TWTEST header", 0));
    std::vector<std::vector<double>> columns;
    std::size_t pos = kMagic.size();
    // "#plane W H" on the first line: a blank W×H uint16 image.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> blank;
    if (text.substr(pos).starts_with("#plane ")) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos + 7, end - pos - 7);
        const auto space = line.find(' ');
        auto w = core::parse_integer<std::uint32_t>(line.substr(0, space));
        auto h = space == std::string_view::npos
                     ? std::nullopt
                     : core::parse_integer<std::uint32_t>(line.substr(space + 1));
        if (!w || !h) return core::fail(core::error::corrupt_error(kId, "bad #plane line"));
        blank = std::pair(*w, *h);
        pos = end + 1;
    }
    std::uint64_t row = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        std::size_t col = 0, start = 0;
        while (start <= line.size()) {
            std::size_t comma = line.find(',', start);
            if (comma == std::string_view::npos) comma = line.size();
            auto v = core::parse_double(line.substr(start, comma - start));
            if (!v)
                return core::fail(core::error::corrupt_error(
                    kId, fmt::format("row {} column {} is not a number", row, col)));
            if (row == 0) columns.emplace_back();
            if (col >= columns.size())
                return core::fail(core::error::corrupt_error(kId, fmt::format("row {} is too long", row)));
            columns[col].push_back(*v);
            ++col;
            start = comma + 1;
        }
        if (col != columns.size())
            return core::fail(core::error::corrupt_error(kId, fmt::format("row {} is too short", row)));
        ++row;
    }
    auto dataset = std::make_unique<TestDataset>(path, text.size(), std::move(columns));
    if (blank) dataset->set_blank_plane(blank->first, blank->second);
    return core::DatasetPtr(std::move(dataset));
}

class TestFormat final : public core::Format {
public:
    core::FormatDescriptor info() const override { return TestDataset::descriptor(); }
    std::optional<core::FormatMatch> sniff(std::span<const std::uint8_t> head,
                                           std::string_view name) const override {
        const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
        if (text.starts_with(kMagic)) return core::FormatMatch{kId, core::DetectConfidence::Definite, {}};
        if (name.ends_with(".twt"))
            return core::FormatMatch{kId, core::DetectConfidence::ExtensionOnly, "by extension"};
        return std::nullopt;
    }
    core::Result<core::DatasetPtr> open_path(const std::string& path) const override {
        return open({path, core::LocalFs::shared()});
    }
    core::Result<core::DatasetPtr> open(const core::OpenRequest& request) const override {
        auto source = request.fs->open(request.path);
        if (!source) return core::fail(core::error::io_error(request.path, source.error()));
        auto len = (*source)->len();
        if (!len) return core::fail(core::error::io_error(request.path, len.error()));
        if (*len > (64u << 20)) return core::fail(core::error::corrupt_error(kId, "too large for a test file"));
        auto bytes = (*source)->read_bytes(0, *len);
        if (!bytes) return core::fail(core::error::io_error(request.path, bytes.error()));
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        return parse(request.path, text);
    }
};

} // namespace

core::FormatPtr test_table_format() { return std::make_shared<TestFormat>(); }

} // namespace tarnwhistle::native::testing
