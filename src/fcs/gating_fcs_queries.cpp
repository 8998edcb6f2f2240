#include "fcs/gating_fcs_queries.hpp"

#include "fcs/gating_parameters.hpp"

namespace tarnwhistle::fcs {

namespace dataset {

std::optional<std::uint64_t> event_width(const file::FcsDataSet& ds) {
    if (!ds.datatype || ds.parameters.empty()) return std::nullopt;
    std::uint64_t sum = 0;
    for (const auto& p : ds.parameters) {
        if (p.bits.kind != keywords::FieldBits::Kind::Bits || p.bits.bits == 0) return std::nullopt;
        const auto type = p.datatype ? *p.datatype : *ds.datatype;
        std::uint64_t add = p.bits.bits;
        if (type != keywords::DataType::A) {
            if (p.bits.bits % 8 != 0) return std::nullopt;
            add = p.bits.bits / 8;
        }
        if (sum > UINT64_MAX - add) return std::nullopt;
        sum += add;
    }
    return sum;
}

} // namespace dataset

namespace vendor {

std::optional<std::string> bd_spectral_unmixed(const file::FcsDataSet& ds) {
    const auto v = gating::lookup_keyword(ds, "BDSPECTRAL UNMIXED");
    if (!v) return std::nullopt;
    return std::string(*v);
}

} // namespace vendor
} // namespace tarnwhistle::fcs
