#include "mzml_writer/export.hpp"

#include <atomic>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/output/placement.hpp"
#include "core/source/lossy_utf8.hpp"
#include "mzml_writer/document.hpp"
#include "mzml_writer/read_back.hpp"

namespace tarnwhistle::mzml_writer {
namespace {

std::atomic<BeforeVerifyHook> before_verify{nullptr};

bool vendor_native_ids(const core::FileInfo& info, const core::SpectraInfo& run) {
    if (info.format.id == "waters-raw") return true;
    if (info.format.id != "sciex-wiff") return false;
    auto it = run.extra.find("stored_spectra");
    const auto* text = it == run.extra.end() ? nullptr : it->second.as_string();
    return text && *text != "SRM";
}

std::vector<Term> distinct_types(const std::vector<MzmlChromatogram>& list) {
    std::vector<Term> out;
    for (const auto& c : list) {
        bool known = false;
        for (const auto& t : out)
            known = known || t.first == c.type_accession;
        if (!known) out.emplace_back(c.type_accession, c.type_name);
    }
    return out;
}

} // namespace

void set_before_verify_hook(BeforeVerifyHook hook) {
    before_verify.store(hook);
}

std::string report_json(const MzmlExportReport& r) {
    core::json::Object o;
    o.push_back("input", core::source::lossy_utf8(r.input));
    o.push_back("output", core::source::lossy_utf8(r.output));
    o.push_back("format", "mzml");
    o.push_back("spectra_written", r.spectra_written);
    o.push_back("chromatograms_written", r.chromatograms_written);
    o.push_back("points_written", r.points_written);
    o.push_back("bytes_written", r.bytes_written);
    o.push_back("verified", true);
    o.push_back("view", r.centroid ? "centroid" : "primary");
    o.push_back("sha1", r.sha1);
    if (r.spectra_skipped > 0) o.push_back("spectra_skipped", r.spectra_skipped);
    if (!r.warnings.empty()) {
        core::json::Array warnings;
        for (const auto& w : r.warnings)
            warnings.emplace_back(w);
        o.push_back("warnings", std::move(warnings));
    }
    return core::json::to_text(core::JsonValue(std::move(o)));
}

core::Result<MzmlExportReport> export_mzml(const core::Dataset& dataset, const std::string& input,
                                           const std::string& output,
                                           const MzmlExportRequest& request) {
    const std::string shown = core::source::lossy_utf8(output);
    core::output::OutputRules rules{{input}, request.overwrite};
    for (const auto& member : dataset.member_files())
        rules.inputs.emplace_back(member);
    TW_CHECK(core::output::check_output(output, shown, rules));
    TW_TRY(info, dataset.info());

    static const core::SpectraInfo kPlaceholder{};
    const core::SpectraInfo* run = &kPlaceholder;
    const auto runs = info.spectra.size();
    if (request.run < runs) {
        run = &info.spectra[request.run];
    } else if (request.run != 0 || request.spectra) {
        return core::fail(core::error::usage_error(fmt::format(
            "run {} does not exist ({} spectra runs in this file)", request.run, runs)));
    }
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    if (run != &kPlaceholder) {
        if (request.spectra) {
            const auto [first, last] = *request.spectra;
            if (first > last || last >= run->scan_count)
                return core::fail(core::error::usage_error(fmt::format(
                    "spectrum range {}..={} is outside 0..{}", first, last, run->scan_count)));
            range = request.spectra;
        } else if (run->scan_count > 0) {
            range = std::pair<std::uint64_t, std::uint64_t>{0, run->scan_count - 1};
        }
    }

    MzmlWriteRequest write;
    write.info = &info;
    write.run_info = run;
    write.input_path = input;
    write.thermo_native_ids = info.format.id == "thermo-raw";
    write.vendor_native_ids = vendor_native_ids(info, *run);
    write.agilent_scan_ids = info.format.id == "agilent-masshunter";
    write.keep_stored_native_ids =
        source_file_native_id_term(info.format.id, run->extra).has_value();
    write.spectra = range;
    write.dataset = &dataset;
    write.run = request.run;
    write.centroid = request.centroid;
    if (!range) {
        TW_TRY(stored, collect_chromatograms(dataset, info, true));
        if (stored.empty())
            return core::fail(core::error::usage_error(
                "the run has no spectra and no chromatograms to write as mzML; `tarnwhistle info` "
                "lists its traces and tables, which `export --format csv` writes"));
        write.chromatogram_types = distinct_types(stored);
        write.chromatograms = std::move(stored);
    }

    TW_TRY(staged, core::output::StagedOutput::create(output, shown, rules));
    write.fd = staged.fd();
    write.temp_path = staged.temp_path_text();
    MzmlPassState state;
    auto pass = write_document(write, state);
    if (!pass) {
        staged.discard(false);
        return core::fail(std::move(pass).error());
    }
    std::uint64_t skipped = 0;
    if (!pass->refused.empty()) {
        for (const auto& r : pass->refused)
            state.skip.insert(r.index);
        skipped = state.skip.size();
        state.warnings.push_back(
            fmt::format("Left out {} spectra that the reader refused. The first: {}", skipped,
                        core::error::display_error(pass->refused.front().error)));
        if (skipped == range->second - range->first + 1) {
            staged.discard(false);
            return core::fail(pass->refused.front().error);
        }
        pass = write_document(write, state);
        if (!pass) {
            staged.discard(false);
            return core::fail(std::move(pass).error());
        }
        if (!pass->refused.empty()) {
            staged.discard(false);
            return core::fail(pass->refused.front().error);
        }
    }
    if (pass->renamed_ids > 0)
        state.warnings.push_back(fmt::format(
            "Made {} repeated spectrum ids unique with a \" duplicate=N\" suffix (the first: {})",
            pass->renamed_ids, pass->first_renamed_id));
    TW_CHECK(staged.finish_writing());
    if (const auto hook = before_verify.load()) hook(staged.temp_path_text());
    if (auto why = verify_written_document(staged.temp_path_text(), *pass)) {
        staged.discard(core::output::keep_partial_requested());
        return core::fail(core::error::other_error(
            fmt::format("read-back verification of the mzML failed ({}); output discarded", *why)));
    }
    MzmlExportReport report;
    report.bytes_written = staged.temp_size();
    TW_CHECK(staged.commit());
    report.input = input;
    report.output = output;
    report.spectra_written = pass->spectrum_digests.size();
    report.chromatograms_written = pass->chromatogram_digests.size();
    report.points_written = pass->points_written;
    report.centroid = request.centroid;
    report.sha1 = pass->sha1;
    report.spectra_skipped = skipped;
    report.warnings = std::move(state.warnings);
    return report;
}

} // namespace tarnwhistle::mzml_writer
