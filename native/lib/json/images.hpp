#pragma once
// JSON form of the image list of the info output and of the instrument record it shares with the
// spectra runs.

#include <optional>
#include <vector>

#include "core/info.hpp"
#include "core/pixel_type.hpp"
#include "lib/json/fields.hpp"

namespace tarnwhistle::native::json {

// The member `images`: one object per image in list order; an empty list gives [].
void write_images(Writer& w, const std::vector<core::ImageInfo>& images);
void write_image(Writer& w, const core::ImageInfo& image);
// The member `pixel_type` with the word of the sample type.
void write_pixel_type(Writer& w, core::PixelType type);
// The member `instrument`: null for an absent record (callers leave the member out instead); a
// present record with nothing known is {}.
void write_instrument(Writer& w, const std::optional<core::InstrumentInfo>& instrument);

} // namespace tarnwhistle::native::json
