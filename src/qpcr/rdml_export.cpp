// The RDML export: write beside the output, force to storage, read back and count, and only then
// put the file in place.

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/output/buffered_file.hpp"
#include "core/output/placement.hpp"
#include "core/source/lossy_utf8.hpp"
#include "core/text/ascii.hpp"
#include "qpcr/names.hpp"
#include "qpcr/rdml_write.hpp"
#include "qpcr/rdml_zip.hpp"

namespace tarnwhistle::qpcr::rdml_write {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWriteBuffer = 8192;

core::Result<void> write_archive(core::output::StagedOutput& staged, const std::string& xml) {
    const std::string temp = staged.temp_path_text();
    core::output::BufferedFile file(staged.fd(), temp, kWriteBuffer);
    RdmlZipWriter zip(file, temp);
    TW_CHECK(zip.add_member(
        "rdml_data.xml", std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size())));
    TW_CHECK(zip.finish());
    return staged.finish_writing();
}

} // namespace

std::string default_output(const std::string& input) {
    const fs::path path(input);
    const std::string name = path.filename().native();
    std::string stem = "export";
    std::string extension;
    if (!name.empty() && name != "." && name != "..") {
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) {
            stem = name;
        } else {
            stem = name.substr(0, dot);
            extension = core::text::to_ascii_lower(name.substr(dot + 1));
        }
        stem = core::source::lossy_utf8(stem);
    }
    const std::string file =
        stem + (extension == "rdml" || extension == "rdm" ? ".export.rdml" : ".rdml");
    return (path.parent_path() / file).native();
}

core::Result<RdmlExportReport> export_rdml(const std::string& input, const QpcrDocument& document,
                                           const std::string& output, bool overwrite) {
    const core::output::OutputRules rules{{fs::path(input)}, overwrite};
    TW_CHECK(core::output::check_output(output, output, rules));
    RdmlExportReport report;
    TW_TRY(xml, write_rdml(document, report.notes));
    const Counts expected = count_document(document.runs);

    TW_TRY(staged, core::output::StagedOutput::create(output, output, rules));
    // Whatever fails from here on, the temporary file goes: a partial RDML file is of no use.
    if (auto written = write_archive(staged, xml); !written) {
        staged.discard(false);
        return core::fail(std::move(written).error());
    }
    auto read = read_back_counts(staged.temp_path());
    if (!read) {
        staged.discard(false);
        return core::fail(std::move(read).error());
    }
    if (!(*read == expected)) {
        staged.discard(false);
        return core::fail(core::error::other_error(
            fmt::format("RDML read-back differs from the source (expected {}, read {}); nothing "
                        "was written",
                        counts_text(expected), counts_text(*read))));
    }
    report.bytes_written = staged.temp_size();
    if (auto committed = staged.commit(); !committed) {
        staged.discard(false);
        return core::fail(std::move(committed).error());
    }
    report.input = input;
    report.output = output;
    report.runs = expected.runs;
    report.reactions = expected.reactions;
    report.data_elements = expected.data;
    report.cq_values = expected.cq;
    report.amplification_points = expected.adp;
    report.melt_points = expected.mdp;
    const auto clamp32 = [](std::size_t n) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
    };
    report.samples = clamp32(rdml_samples(document.runs).samples.size());
    report.targets = clamp32(document.targets.size());
    report.dyes = clamp32(dataset::dye_names(document).size());
    report.verified = true;
    return report;
}

} // namespace tarnwhistle::qpcr::rdml_write
