#include <fmt/format.h>

#include "arrow/source.hpp"

namespace tarnwhistle::arrow::source {

namespace cj = core::json;
using col::TypeId;

namespace {

// A batch of points ends with the spectrum that brings it to this many points or more.
constexpr std::uint64_t kBatchPoints = 0x40000;

struct FieldDoc {
    std::string_view name;
    TypeId type;
    bool nullable;
    std::string_view unit; // empty: none
    std::string_view label;
};

constexpr FieldDoc kPointFields[] = {
    {"scan", TypeId::UInt64, false, "",
     "instrument scan number (see `tarnwhistle spectrum --scan`)"},
    {"rt_s", TypeId::Float64, true, "s", "retention time (null when the file states none)"},
    {"ms_level", TypeId::UInt32, false, "", "MS level (1 = full scan, 2 = MS/MS, ...)"},
    {"precursor_mz", TypeId::Float64, true, "m/z", "precursor m/z (MS2 and above)"},
    {"mz", TypeId::Float64, false, "m/z", "mass-to-charge ratio of the point"},
    {"intensity", TypeId::Float32, false, "", "intensity of the point"},
};

constexpr FieldDoc kScanFields[] = {
    {"index", TypeId::UInt64, false, "", "zero-based spectrum index in the run"},
    {"scan", TypeId::UInt64, false, "", "instrument scan number"},
    {"native_id", TypeId::Utf8, true, "", "the spectrum's identifier in its file"},
    {"ms_level", TypeId::UInt32, false, "", "MS level"},
    {"rt_s", TypeId::Float64, true, "s", "retention time (null when the file states none)"},
    {"polarity", TypeId::Utf8, false, "", "positive, negative or unknown"},
    {"centroided", TypeId::Boolean, false, "", "true for centroid peaks, false for a profile"},
    {"precursor_mz", TypeId::Float64, true, "m/z", "precursor m/z"},
    {"precursor_charge", TypeId::Int32, true, "", "precursor charge state"},
    {"precursor_intensity", TypeId::Float64, true, "", "precursor intensity"},
    {"isolation_lower_mz", TypeId::Float64, true, "m/z", "isolation window lower bound"},
    {"isolation_upper_mz", TypeId::Float64, true, "m/z", "isolation window upper bound"},
    {"activation", TypeId::Utf8, true, "", "dissociation method (CID, HCD, ...)"},
    {"collision_energy", TypeId::Float64, true, "", "collision energy as recorded"},
    {"inverse_reduced_mobility", TypeId::Float64, true, "V\u00b7s/cm\u00b2", "ion mobility 1/K0"},
    {"scan_window_lower_mz", TypeId::Float64, true, "m/z", "scan window lower bound"},
    {"scan_window_upper_mz", TypeId::Float64, true, "m/z", "scan window upper bound"},
    {"total_ion_current", TypeId::Float64, true, "", "sum of intensities (TIC)"},
    {"base_peak_mz", TypeId::Float64, true, "m/z", "m/z of the most intense peak"},
    {"base_peak_intensity", TypeId::Float64, true, "", "intensity of the most intense peak"},
    {"scan_filter", TypeId::Utf8, true, "", "instrument scan filter"},
    {"point_count", TypeId::UInt64, false, "", "points of the spectrum in the points file"},
};

template <std::size_t N> std::vector<col::Field> fields_of(const FieldDoc (&docs)[N]) {
    std::vector<col::Field> fields;
    fields.reserve(N);
    for (const FieldDoc& d : docs) {
        fields.push_back(meta::documented_field(std::string(d.name), d.type, d.nullable,
                                                d.unit.empty() ? std::nullopt
                                                               : std::optional<std::string>(d.unit),
                                                std::string(d.label)));
    }
    return fields;
}

template <class T>
col::ArrayPtr optional_array(TypeId type, const std::vector<std::optional<T>>& v) {
    col::PrimitiveBuilder<T> b(type, v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        b.set_optional(i, v[i]);
    return b.finish();
}

template <class T> col::ArrayPtr plain_array(TypeId type, const std::vector<T>& v) {
    col::PrimitiveBuilder<T> b(type, v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        b.set(i, v[i]);
    return b.finish();
}

void append_scan_row(ScanTableColumns& c, const core::Spectrum& s) {
    c.index.push_back(s.index);
    c.scan.push_back(s.scan_number);
    c.native_id.push_back(s.native_id);
    c.ms_level.push_back(s.ms_level);
    c.rt_s.push_back(s.rt_s);
    c.polarity.emplace_back(std::string(core::polarity_name(s.polarity)));
    c.centroided.push_back(s.centroided);
    c.precursor_mz.push_back(s.precursor_mz);
    c.precursor_charge.push_back(s.precursor_charge);
    c.precursor_intensity.push_back(s.precursor_intensity);
    c.isolation_lower_mz.push_back(
        s.isolation_window_mz ? std::optional<double>(s.isolation_window_mz->first) : std::nullopt);
    c.isolation_upper_mz.push_back(s.isolation_window_mz
                                       ? std::optional<double>(s.isolation_window_mz->second)
                                       : std::nullopt);
    c.activation.push_back(s.activation);
    c.collision_energy.push_back(s.collision_energy);
    c.inverse_reduced_mobility.push_back(s.inverse_reduced_mobility);
    c.scan_window_lower_mz.push_back(
        s.scan_window_mz ? std::optional<double>(s.scan_window_mz->first) : std::nullopt);
    c.scan_window_upper_mz.push_back(
        s.scan_window_mz ? std::optional<double>(s.scan_window_mz->second) : std::nullopt);
    c.total_ion_current.push_back(s.total_ion_current);
    c.base_peak_mz.push_back(s.base_peak_mz);
    c.base_peak_intensity.push_back(s.base_peak_intensity);
    c.scan_filter.push_back(s.scan_filter);
    c.point_count.push_back(s.mz.size());
}

} // namespace

SpectraSource::SpectraSource(const ExportFacts& facts, const core::SpectraInfo& run, bool centroid)
    : scan_count_(run.scan_count), run_(run.index), centroid_(centroid) {
    cj::Object object = meta::spectra_object(run);
    object.push_back("view", cj::Value(centroid ? "centroid" : "primary"));
    const meta::ProvenanceSelector selector{"spectra", std::nullopt, run.index};

    auto points = std::make_shared<col::Schema>();
    points->fields = fields_of(kPointFields);
    static constexpr std::string_view kRtSuffixes[] = {".rt_range_s"};
    meta::set_metadata_text(points->fields[1].metadata, "tarnwhistle.provenance",
                            meta::column_provenance(facts.provenance, selector, kRtSuffixes));
    points->metadata = schema_metadata(facts, selector, "spectra", object);
    points_schema_ = std::move(points);

    auto scans = std::make_shared<col::Schema>();
    scans->fields = fields_of(kScanFields);
    scans->metadata = schema_metadata(facts, selector, "scans", object);
    scans_schema_ = std::move(scans);
}

core::Result<std::optional<col::RecordBatch>> SpectraSource::next_batch(const core::Dataset& d) {
    if (next_ >= scan_count_) return std::optional<col::RecordBatch>();
    std::vector<std::uint64_t> scan;
    std::vector<std::optional<double>> rt, precursor;
    std::vector<std::uint32_t> level;
    std::vector<double> mz;
    std::vector<float> intensity;
    std::uint64_t points = 0;
    while (points < kBatchPoints) {
        TW_TRY(s, d.read_spectrum(run_, next_, centroid_));
        if (s.mz.size() != s.intensity.size())
            return core::fail(core::error::other_error(
                fmt::format("spectrum {}: {} m/z values but {} intensities", next_, s.mz.size(),
                            s.intensity.size())));
        const std::size_t n = s.mz.size();
        scan.insert(scan.end(), n, s.scan_number);
        rt.insert(rt.end(), n, s.rt_s);
        level.insert(level.end(), n, s.ms_level);
        precursor.insert(precursor.end(), n, s.precursor_mz);
        mz.insert(mz.end(), s.mz.begin(), s.mz.end());
        intensity.insert(intensity.end(), s.intensity.begin(), s.intensity.end());
        append_scan_row(scans_, s);
        ++next_;
        points += n;
        if (next_ == scan_count_) break;
    }
    points_emitted_ += points;
    std::vector<col::ArrayPtr> arrays{
        col::adopted_array(TypeId::UInt64, std::move(scan)),
        optional_array(TypeId::Float64, rt),
        col::adopted_array(TypeId::UInt32, std::move(level)),
        optional_array(TypeId::Float64, precursor),
        col::adopted_array(TypeId::Float64, std::move(mz)),
        col::adopted_array(TypeId::Float32, std::move(intensity)),
    };
    auto batch = col::make_record_batch(points_schema_, std::move(arrays));
    if (!batch) return core::fail(batch_error(batch.error()));
    return std::optional<col::RecordBatch>(std::move(*batch));
}

core::Result<col::RecordBatch> build_record_batch(const SpectraSource& source) {
    return build_record_batch(source.scans_schema(), source.scan_columns());
}

core::Result<col::RecordBatch> build_record_batch(col::SchemaPtr scans_schema,
                                                  const ScanTableColumns& c) {
    std::vector<col::ArrayPtr> arrays;
    arrays.reserve(22);
    const auto texts =
        [&](const std::vector<std::optional<std::string>>& v) -> core::Result<col::ArrayPtr> {
        auto a = col::utf8_array(v);
        if (!a) return core::fail(batch_error(a.error()));
        return *a;
    };
    arrays.push_back(plain_array(TypeId::UInt64, c.index));
    arrays.push_back(plain_array(TypeId::UInt64, c.scan));
    TW_TRY(native_id, texts(c.native_id));
    arrays.push_back(std::move(native_id));
    arrays.push_back(plain_array(TypeId::UInt32, c.ms_level));
    arrays.push_back(optional_array(TypeId::Float64, c.rt_s));
    TW_TRY(polarity, texts(c.polarity));
    arrays.push_back(std::move(polarity));
    arrays.push_back(col::boolean_array(c.centroided));
    arrays.push_back(optional_array(TypeId::Float64, c.precursor_mz));
    arrays.push_back(optional_array(TypeId::Int32, c.precursor_charge));
    arrays.push_back(optional_array(TypeId::Float64, c.precursor_intensity));
    arrays.push_back(optional_array(TypeId::Float64, c.isolation_lower_mz));
    arrays.push_back(optional_array(TypeId::Float64, c.isolation_upper_mz));
    TW_TRY(activation, texts(c.activation));
    arrays.push_back(std::move(activation));
    for (const auto* v :
         {&c.collision_energy, &c.inverse_reduced_mobility, &c.scan_window_lower_mz,
          &c.scan_window_upper_mz, &c.total_ion_current, &c.base_peak_mz, &c.base_peak_intensity})
        arrays.push_back(optional_array(TypeId::Float64, *v));
    TW_TRY(filter, texts(c.scan_filter));
    arrays.push_back(std::move(filter));
    arrays.push_back(plain_array(TypeId::UInt64, c.point_count));
    auto batch = col::make_record_batch(std::move(scans_schema), std::move(arrays));
    if (!batch) return core::fail(batch_error(batch.error()));
    return std::move(*batch);
}

} // namespace tarnwhistle::arrow::source
