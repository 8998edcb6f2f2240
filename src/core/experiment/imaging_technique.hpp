#pragma once
// The imaging technique of one image, chosen from the words its summary holds: channel names,
// fluorophores, wavelengths and acquisition modes, samples per pixel, and for electron
// microscopy its mode, detector and name.

#include <string_view>
#include <vector>

#include "core/experiment_record.hpp"
#include "core/info.hpp"

namespace tarnwhistle::core::experiment {

struct ImagingTechnique {
    std::string_view accession;   // FBbi accession, in the term table
    std::string_view short_label; // the start of the image's description
};

// Every image gets one; plain light microscopy when nothing says more.
ImagingTechnique imaging_technique(std::string_view family, const ImageInfo& image);

// "time lapse microscopy" for a time series of the family "microscopy"; else nothing.
std::vector<Term> image_terms(std::string_view family, const ImageInfo& image);

} // namespace tarnwhistle::core::experiment
