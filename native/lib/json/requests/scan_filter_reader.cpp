#include "lib/json/requests/scan_filter_reader.hpp"

#include <array>
#include <span>

#include "lib/json/requests/request_reader.hpp"
#include "lib/json/requests/request_schema.hpp"

namespace tarnwhistle::native::json {
namespace {

using F = core::ScanFilter;

const std::array<RequestField<F>, 10> kScanFilterFields{{
    {"ms_level", &F::ms_level, false, "Only scans of this MS level."},
    {"polarity", &F::polarity, false,
     "Only scans of this polarity: positive, negative or unknown."},
    {"rt_min_s", &F::rt_min_s, false, "Retention-time window start, seconds."},
    {"rt_max_s", &F::rt_max_s, false, "Retention-time window end, seconds."},
    {"precursor_mz", &F::precursor_mz, false, "Only scans with this precursor m/z."},
    {"precursor_tol_mz", &F::precursor_tol_mz, false, "Precursor tolerance in m/z."},
    {"precursor_tol_ppm", &F::precursor_tol_ppm, false, "Precursor tolerance in ppm."},
    {"charge", &F::charge, false, "Only this precursor charge."},
    {"activation", &F::activation, false, "Only this activation (dissociation) method."},
    {"filter_contains", &F::filter_contains, false,
     "Only scans whose scan filter text contains this text."},
}};

std::span<const RequestField<F>> fields() {
    return std::span<const RequestField<F>>(kScanFilterFields.data(), kScanFilterFields.size());
}

} // namespace

core::json::ParseResult<core::ScanFilter> read_scan_filter(std::string_view text) {
    return read_request(text, fields(), "ScanFilter", ShortArray::Defaults);
}

std::string scan_filter_fault_message(const core::json::ParseError& fault) {
    return "scan filter: " + fault.text();
}

std::string scan_filter_schema() {
    return request_schema(fields(), "ScanFilter",
                          "Selects scans of a spectra run; an absent field sets no condition.");
}

} // namespace tarnwhistle::native::json
