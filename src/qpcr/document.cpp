#include "qpcr/document.hpp"

namespace tarnwhistle::qpcr {

std::string_view dialect_name(Dialect dialect) {
    switch (dialect) {
    case Dialect::Rdml:
        return "rdml";
    case Dialect::EdsSds:
        return "eds-sds";
    case Dialect::Eds7500:
        return "eds-7500";
    case Dialect::EdsJson:
        return "eds-json";
    case Dialect::Rex:
        return "rex";
    case Dialect::Ixo:
        return "ixo";
    case Dialect::AppliedBiosystemsExport:
        return "applied-biosystems-export";
    case Dialect::BioRadCfxExport:
        return "bio-rad-cfx-export";
    }
    return "rdml";
}

} // namespace tarnwhistle::qpcr
