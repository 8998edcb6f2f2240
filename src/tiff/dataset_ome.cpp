#include "tiff/dataset_ome.hpp"

namespace tarnwhistle::tiff::dataset {

core::Result<bool> build_ome_tiff(TiffRecord&, const FirstIfd&) {
    return false;
}

} // namespace tarnwhistle::tiff::dataset
