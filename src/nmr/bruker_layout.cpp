#include "nmr/bruker_layout.hpp"

#include <algorithm>

#include "core/checked_math.hpp"
#include "core/error.hpp"

namespace tarnwhistle::nmr::bruker {
namespace {

core::Error corrupt(std::string detail) {
    return core::error::corrupt_error(kFormatId, std::move(detail));
}

struct ComponentName {
    std::string_view label;
    std::string_view file;
};
constexpr ComponentName k1d[] = {{"real", "1r"}, {"imag", "1i"}};
constexpr ComponentName k2d[] = {{"real", "2rr"}, {"ri", "2ri"}, {"ir", "2ir"}, {"ii", "2ii"}};
constexpr ComponentName k3d[] = {{"real", "3rrr"}, {"rri", "3rri"}, {"rir", "3rir"},
                                 {"rii", "3rii"},  {"irr", "3irr"}, {"iri", "3iri"},
                                 {"iir", "3iir"},  {"iii", "3iii"}};

std::optional<std::uint64_t> present_size(const ProcessedSet& set, std::string_view name) {
    for (const auto& [file, size] : set.present)
        if (file == name) return size;
    return std::nullopt;
}

} // namespace

core::Result<FidLayout> fid_layout(const ParameterFile& acqus,
                                   const std::vector<ParameterFile>& acqu_dims,
                                   std::string_view data_file, std::uint64_t file_len) {
    FidLayout layout;
    layout.data_file = std::string(data_file);
    layout.file_len = file_len;
    if (const auto dtypa = param_int(acqus, "DTYPA")) {
        if (*dtypa == 2) {
            layout.float64 = true;
        } else if (*dtypa != 0) {
            return core::fail(core::error::unsupported_error(
                "DTYPA = " + std::to_string(*dtypa),
                "Only DTYPA 0 (int32) and 2 (float64) time-domain data are decoded.", kFormatId));
        }
    }
    layout.big_endian = param_int(acqus, "BYTORDA") == 1;
    const auto aq_mod = param_int(acqus, "AQ_mod");
    layout.complex = aq_mod == 1 || aq_mod == 3;
    const auto td = param_int(acqus, "TD");
    if (!td || *td < 0) return core::fail(corrupt("acqus has no valid TD"));
    layout.td = static_cast<std::uint64_t>(*td);
    const auto row_bytes = core::checked_mul<std::uint64_t>(layout.td, layout.float64 ? 8 : 4);
    if (!row_bytes) return core::fail(corrupt("TD overflows"));
    if (layout.td == 0) return core::fail(corrupt("TD is 0"));
    if (layout.complex && layout.td % 2 == 1) {
        layout.notes.push_back("TD " + std::to_string(layout.td) +
                               " is odd for complex data; the last value is ignored");
    }
    if (data_file == "fid") {
        layout.row_stride = *row_bytes;
        layout.declared_rows = 1;
        layout.file_rows = file_len >= *row_bytes ? 1 : 0;
        return layout;
    }
    const std::uint64_t padded = (*row_bytes + 1023) / 1024 * 1024; // row_bytes ≤ 8 × 9e15
    std::optional<std::uint64_t> declared;
    for (const auto& dim : acqu_dims) {
        const auto dim_td = param_int(dim, "TD");
        if (dim_td && *dim_td > 0) {
            const auto product = core::checked_mul<std::uint64_t>(
                declared.value_or(1), static_cast<std::uint64_t>(*dim_td));
            declared = product.value_or(UINT64_MAX);
        } else {
            layout.notes.push_back(dim.name + " has no valid TD");
        }
    }
    layout.row_stride = padded;
    if (declared && padded != *row_bytes) {
        const auto total = core::checked_mul<std::uint64_t>(*declared, *row_bytes);
        if (total && *total == file_len) {
            layout.row_stride = *row_bytes;
            layout.unpadded = true;
            layout.notes.emplace_back(
                "rows are not padded to 1024 bytes (file length equals TD × rows exactly)");
        }
    }
    layout.file_rows = file_len < *row_bytes ? 0 : (file_len - *row_bytes) / layout.row_stride + 1;
    if (!declared) {
        layout.declared_rows = layout.file_rows;
        layout.notes.emplace_back("no acqu2s: row count taken from the file size");
        return layout;
    }
    layout.declared_rows = *declared;
    if (layout.file_rows > *declared && layout.file_rows % *declared == 0) {
        layout.notes.push_back("the file holds " + std::to_string(layout.file_rows) +
                               " rows but the acquNs files declare " + std::to_string(*declared) +
                               "; a dimension's parameter file (e.g. acqu" +
                               std::to_string(acqu_dims.size() + 2) +
                               "s) is probably missing, so the file's row count is used");
        layout.declared_rows = layout.file_rows;
    }
    return layout;
}

core::Result<std::optional<ProcessedLayout>> processed_layout(const ProcessedSet& set) {
    if (set.proc_files.empty() || set.present.empty()) return std::optional<ProcessedLayout>{};
    ProcessedLayout layout;
    layout.procno = set.procno;
    std::span<const ComponentName> table;
    if (present_size(set, "1r")) {
        layout.dims = 1;
        table = k1d;
    } else if (present_size(set, "2rr")) {
        layout.dims = 2;
        table = k2d;
    } else if (present_size(set, "3rrr")) {
        layout.dims = 3;
        table = k3d;
    } else {
        return std::optional<ProcessedLayout>{};
    }
    const ParameterFile& procs = set.proc_files.front();
    if (const auto dtypp = param_int(procs, "DTYPP")) {
        if (*dtypp == 2) {
            layout.float64 = true;
        } else if (*dtypp != 0) {
            return core::fail(core::error::unsupported_error(
                "DTYPP = " + std::to_string(*dtypp),
                "Only DTYPP 0 (int32) and 2 (float64) processed data are decoded.", kFormatId));
        }
    }
    layout.big_endian = param_int(procs, "BYTORDP") == 1;
    const std::string where = "pdata/" + std::to_string(set.procno);
    for (std::uint32_t d = 0; d < layout.dims; ++d) {
        if (d >= set.proc_files.size()) {
            return core::fail(corrupt(where + ": proc" + std::to_string(set.proc_files.size() + 1) +
                                      "s is missing"));
        }
        const ParameterFile& file = set.proc_files[d];
        const auto si = param_int(file, "SI");
        if (!si || *si <= 0)
            return core::fail(corrupt(where + ": " + file.name + " has no valid SI"));
        const auto xdim = param_int(file, "XDIM");
        layout.si.push_back(static_cast<std::uint64_t>(*si));
        layout.xdim.push_back(xdim && *xdim >= 1 && *xdim <= *si ? static_cast<std::uint64_t>(*xdim)
                                                                 : static_cast<std::uint64_t>(*si));
    }
    if (layout.dims > 1) {
        for (std::size_t d = 0; d < layout.si.size(); ++d) {
            if (layout.si[d] % layout.xdim[d] != 0) {
                return core::fail(corrupt(where + ": SI " + std::to_string(layout.si[d]) +
                                          " is not a multiple of XDIM " +
                                          std::to_string(layout.xdim[d])));
            }
        }
    }
    std::optional<std::uint64_t> points = 1;
    for (const auto s : layout.si)
        points = points ? core::checked_mul(*points, s) : std::nullopt;
    if (!points || !core::checked_mul<std::uint64_t>(*points, layout.float64 ? 8 : 4))
        return core::fail(corrupt("processed dimensions overflow"));
    if (*points / layout.si[0] > UINT32_MAX) {
        return core::fail(core::error::unsupported_error(
            "more than u32::MAX processed sweeps", "Use a smaller processed dataset.", kFormatId));
    }
    for (const auto& c : table) {
        if (const auto size = present_size(set, c.file))
            layout.components.push_back({std::string(c.label), std::string(c.file), *size});
    }
    return std::optional<ProcessedLayout>{std::move(layout)};
}

} // namespace tarnwhistle::nmr::bruker
