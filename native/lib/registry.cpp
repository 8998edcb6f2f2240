#include "lib/registry.hpp"

#include "abf/atf.hpp"
#include "abf/dataset.hpp"
#include "blackrock/dataset.hpp"
#include "chrom/chemstation_format.hpp"
#include "chrom/openlab_dataset.hpp"
#include "czi/format.hpp"
#include "dcimg/dataset.hpp"
#include "epr/bes3t.hpp"
#include "epr/esp.hpp"
#include "fcs/dataset.hpp"
#include "mzml/format.hpp"
#include "nmr/bruker_dataset.hpp"
#include "plate/format.hpp"
#include "qpcr/formats.hpp"
#include "thermo/dataset.hpp"
#include "tiff/format.hpp"
#include "xrd/brml.hpp"
#include "xrd/raw.hpp"
#include "xrd/rigaku.hpp"
#include "xrd/xrdml.hpp"
#include "zvi/dataset.hpp"

namespace tarnwhistle::native::registry {

core::FormatRegistry build_registry() {
    // Each reader family adds its formats here, at its place in the registry order, as it lands.
    // Detection breaks ties of equal confidence by this order; `plate` recognises loose text
    // tables, so it stays last and loses every tie.
    auto registry = core::FormatRegistry::create()
                        .with_format(czi::czi_format())
                        .with_format(thermo::dataset::thermo_raw_format())
                        .with_format(fcs::dataset::fcs_format())
                        .with_format(mzml::imzml_format())
                        .with_format(mzml::mzml_format())
                        .with_format(zvi::dataset::zvi_format())
                        .with_format(dcimg::dataset::dcimg_format());
    for (auto& format : qpcr::dataset::qpcr_formats()) {
        registry = std::move(registry).with_format(std::move(format));
    }
    return std::move(registry)
        .with_format(abf::dataset::abf_format())
        .with_format(abf::atf::atf_format())
        .with_format(blackrock::dataset::blackrock_format())
        .with_format(chrom::openlab_dataset::openlab_format())
        .with_format(chrom::chemstation_format())
        .with_format(tiff::lib::tiff_format())
        .with_format(nmr::bruker::bruker_nmr_format())
        .with_format(epr::bes3t_format())
        .with_format(epr::esp_format())
        .with_format(xrd::xrdml::xrdml_format())
        .with_format(xrd::raw::raw_format())
        .with_format(xrd::brml::brml_format())
        .with_format(xrd::rigaku::ras_format())
        .with_format(xrd::rigaku::rasx_format())
        .with_format(plate::plate_format());
}

} // namespace tarnwhistle::native::registry
