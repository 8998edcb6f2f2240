#include "mzml_writer/document.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/hash/sha1.hpp"
#include "core/output/buffered_file.hpp"
#include "mzml_writer/header.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

// Writes through a buffer and hashes exactly the bytes that were accepted.
class ChecksumWriter {
public:
    ChecksumWriter(int fd, std::string path) : file_(fd, std::move(path), 8192) {}
    [[nodiscard]] core::Result<void> write_all(std::string_view text) {
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        TW_CHECK(file_.write(bytes));
        sha1_.update(bytes);
        return {};
    }
    std::uint64_t count() const { return file_.position(); }
    core::hash::Sha1 checksum() const { return sha1_; }
    [[nodiscard]] core::Result<void> flush() { return file_.flush(); }

private:
    core::output::BufferedFile file_;
    core::hash::Sha1 sha1_;
};

std::string hex(const std::array<std::uint8_t, 20>& digest) {
    std::string out;
    out.reserve(40);
    for (auto b : digest)
        out += fmt::format("{:02x}", b);
    return out;
}

NativeIdForm id_form(const MzmlWriteRequest& r) {
    if (r.keep_stored_native_ids) return NativeIdForm::Stored;
    if (r.agilent_scan_ids) return NativeIdForm::AgilentScanId;
    if (r.vendor_native_ids) return NativeIdForm::Stored;
    if (r.thermo_native_ids) return NativeIdForm::Thermo;
    return NativeIdForm::ScanNumber;
}

core::Result<void> rewind(int fd, const std::string& path) {
    if (::lseek(fd, 0, SEEK_SET) < 0 || ::ftruncate(fd, 0) != 0)
        return core::fail(core::error::io_error(path, core::IoError::from_os(errno)));
    return {};
}

} // namespace

core::Result<MzmlWriteResult> write_document(MzmlWriteRequest& r, const MzmlPassState& state) {
    TW_CHECK(rewind(r.fd, r.temp_path));
    ChecksumWriter out(r.fd, r.temp_path);
    MzmlWriteResult result;
    std::vector<std::pair<std::string, std::uint64_t>> spectrum_index, chromatogram_index;

    HeaderRequest h;
    h.format_id = r.info->format.id;
    h.run = r.run_info;
    h.input_path = r.input_path;
    h.thermo_native_ids = r.thermo_native_ids;
    h.vendor_native_ids = r.vendor_native_ids;
    h.has_spectra = r.spectra.has_value();
    if (r.spectra) {
        std::uint64_t skipped = 0;
        for (auto i : state.skip)
            if (i >= r.spectra->first && i <= r.spectra->second) ++skipped;
        h.spectrum_count = r.spectra->second - r.spectra->first + 1 - skipped;
    }
    h.chromatogram_types = r.chromatogram_types;
    const auto header = write_header(h);
    TW_CHECK(out.write_all(header.text));

    DerivedChromatograms derived(r.agilent_scan_ids);
    if (r.spectra) {
        IdLedger ids;
        const BatchSource source{r.dataset,   r.run,      r.centroid, r.spectra->second,
                                 &state.skip, id_form(r), &ids};
        TW_TRY(current, read_spectrum_batch(source, r.spectra->first));
        result.refused = std::move(current.refused);
        std::uint64_t written = 0;
        while (!current.items.empty()) {
            auto encoded =
                encode_batch(current, source, written, !header.configurations_from_extra);
            for (std::size_t k = 0; k < current.items.size(); ++k) {
                if (!encoded.encoded[k]) return core::fail(std::move(encoded.encoded[k]).error());
                const auto& e = *encoded.encoded[k];
                spectrum_index.emplace_back(current.items[k].id, out.count() + 6);
                result.spectrum_digests.push_back(e.digest);
                result.points_written += current.items[k].spectrum.mz.size();
                derived.add(current.items[k].spectrum);
                TW_CHECK(out.write_all(e.text));
            }
            written += current.items.size();
            if (!encoded.next) return core::fail(std::move(encoded.next).error());
            for (auto& refusal : encoded.next->refused)
                result.refused.push_back(std::move(refusal));
            encoded.next->refused.clear();
            current = std::move(*encoded.next);
        }
        result.renamed_ids = ids.renamed;
        result.first_renamed_id = ids.first_renamed;
        TW_CHECK(out.write_all("    </spectrumList>\n"));
    }

    std::vector<MzmlChromatogram> chromatograms;
    if (r.chromatograms) {
        chromatograms = std::move(*r.chromatograms);
        r.chromatograms.reset();
    } else {
        TW_TRY(stored, collect_chromatograms(*r.dataset, *r.info, false));
        chromatograms = std::move(stored);
    }
    derived.finish(chromatograms);
    if (!chromatograms.empty()) {
        TW_CHECK(out.write_all(fmt::format(R"(    <chromatogramList count="{}" )"
                                           R"(defaultDataProcessingRef="tarnwhistle_conversion">)"
                                           "\n",
                                           chromatograms.size())));
        for (std::size_t k = 0; k < chromatograms.size(); ++k) {
            chromatogram_index.emplace_back(chromatograms[k].id, out.count() + 6);
            TW_TRY(element, write_chromatogram_element(chromatograms[k], k));
            result.chromatogram_digests.push_back(element.digest);
            TW_CHECK(out.write_all(element.text));
        }
        TW_CHECK(out.write_all("    </chromatogramList>\n"));
    }
    TW_CHECK(out.write_all("  </run>\n</mzML>\n"));
    result.index_list_offset = out.count() + 2;

    std::string index;
    const auto offsets = [&](std::string_view name, const auto& entries) {
        index += fmt::format("    <index name=\"{}\">\n", name);
        for (const auto& [id, at] : entries)
            index +=
                fmt::format("      <offset idRef=\"{}\">{}</offset>\n", escape_attribute(id), at);
        index += "    </index>\n";
    };
    index += fmt::format("  <indexList count=\"{}\">\n",
                         (r.spectra ? 1 : 0) + (chromatogram_index.empty() ? 0 : 1));
    if (r.spectra) offsets("spectrum", spectrum_index);
    if (!chromatogram_index.empty()) offsets("chromatogram", chromatogram_index);
    index += "  </indexList>\n";
    index += fmt::format("  <indexListOffset>{}</indexListOffset>\n", result.index_list_offset);
    index += "  <fileChecksum>";
    TW_CHECK(out.write_all(index));
    result.sha1 = hex(out.checksum().finish());
    TW_CHECK(out.write_all(result.sha1 + "</fileChecksum>\n</indexedmzML>\n"));
    TW_CHECK(out.flush());
    for (const auto& [id, at] : spectrum_index)
        result.spectrum_offsets.push_back(at);
    for (const auto& [id, at] : chromatogram_index)
        result.chromatogram_offsets.push_back(at);
    return result;
}

} // namespace tarnwhistle::mzml_writer
