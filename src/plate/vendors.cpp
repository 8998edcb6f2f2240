#include "plate/vendors.hpp"

#include <fmt/format.h>

#include "plate/bmg.hpp"
#include "plate/envision.hpp"
#include "plate/magellan.hpp"
#include "plate/skanit.hpp"

namespace tarnwhistle::plate::vendors {

core::Error missing_reader(std::string_view family, std::string_view hint) {
    return core::error::unsupported_error(fmt::format("{} (not read by this build)", family), hint,
                                          "plate");
}

core::Result<PlateExport> read_vendor_export(PlateDialect dialect, const sheet::SheetSet& sheets) {
    // Vendor parsers are added to this switch as they land.
    switch (dialect) {
    case PlateDialect::SoftmaxPro:
        return tl::unexpected(missing_reader(
            "Molecular Devices SoftMax Pro text exports",
            "SoftMax Pro exports are not read yet; export the plate matrix alone to read it as a "
            "generic plate export."));
    case PlateDialect::BmgMars:
    case PlateDialect::BmgSmartControl:
        return bmg::read_bmg_export(sheets, dialect == PlateDialect::BmgSmartControl);
    case PlateDialect::Envision:
        return envision::read_envision_export(sheets);
    case PlateDialect::TecanMagellan:
        return tecan::read_magellan_export(sheets);
    case PlateDialect::Skanit:
        return skanit::read_skanit_export(sheets);
    case PlateDialect::Gen5:
    case PlateDialect::TecanIControl:
    case PlateDialect::Kaleido:
    case PlateDialect::Generic:
        break;
    }
    return tl::unexpected(core::error::other_error(
        fmt::format("plate dialect {} has no vendor parser", dialect_id(dialect))));
}

} // namespace tarnwhistle::plate::vendors
