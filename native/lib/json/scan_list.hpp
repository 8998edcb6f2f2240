#pragma once
// JSON form of a scan listing: the ScanList answer with its scan headers.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/scans/select_scans.hpp"
#include "core/spectrum.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

void write_scan_header(Writer& w, const core::ScanHeader& h);
void write_scan_filter(Writer& w, const core::ScanFilter& f);

struct ScanListAnswer {
    std::string_view path;
    std::string_view format;
    std::uint32_t run = 0;
    std::string_view source;
    const core::ScanFilter* filter = nullptr;
    std::uint64_t offset = 0;
    const core::scans::ScanSelection* selection = nullptr;
};

std::string scan_list_text(const ScanListAnswer& answer);

} // namespace tarnwhistle::native::json
