#include "lib/registry.hpp"

#include "plate/format.hpp"
#include "tiff/format.hpp"

namespace tarnwhistle::native::registry {

core::FormatRegistry build_registry() {
    // Each reader family adds its formats here, at its place in the registry order, as it lands.
    // Detection breaks ties of equal confidence by this order; `plate` recognises loose text
    // tables, so it stays last and loses every tie.
    return core::FormatRegistry::create()
        .with_format(tiff::lib::tiff_format())
        .with_format(plate::plate_format());
}

} // namespace tarnwhistle::native::registry
