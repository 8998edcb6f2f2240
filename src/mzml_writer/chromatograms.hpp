#pragma once
// Chromatograms of an exported mzML document: those the data set stores (traces, and tables for a
// run without spectra), the total ion current and SRM transitions derived from the written
// spectra, and their <chromatogram> elements.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/dataset.hpp"
#include "mzml_writer/header.hpp"
#include "mzml_writer/text.hpp"

namespace tarnwhistle::mzml_writer {

struct MzmlChromatogram {
    std::optional<double> precursor;
    std::optional<double> product;
    std::string id;
    std::string type_accession;
    std::string type_name;
    std::vector<double> time; // seconds
    std::vector<double> intensity;
    std::string intensity_unit = "number of detector counts";
    std::optional<Term> polarity;
};

[[nodiscard]] core::Result<std::vector<MzmlChromatogram>>
collect_chromatograms(const core::Dataset& dataset, const core::FileInfo& info, bool tables);

// What the written spectra add: a total ion current point per retention time and one SRM
// chromatogram per transition, both in the order the spectra were written.
class DerivedChromatograms {
public:
    explicit DerivedChromatograms(bool agilent_scan_ids) : agilent_(agilent_scan_ids) {}
    void add(const core::Spectrum& spectrum);
    // Appends what was derived to the stored list, under the rules that keep stored ones first.
    void finish(std::vector<MzmlChromatogram>& list) const;

private:
    using Key = std::tuple<int, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    bool agilent_;
    bool missing_time_ = false;
    std::vector<std::pair<double, double>> tic_;
    std::map<Key, std::size_t> transitions_;
    std::vector<MzmlChromatogram> srm_;
};

struct EncodedChromatogram {
    std::string text;
    Digest digest;
};

[[nodiscard]] core::Result<EncodedChromatogram>
write_chromatogram_element(const MzmlChromatogram& chromatogram, std::uint64_t index);

} // namespace tarnwhistle::mzml_writer
