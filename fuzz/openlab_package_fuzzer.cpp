// OpenLab CDS documents and injection containers: the input as manifest and result texts, as a
// ZIP archive whose injection.acmd manifest names the parts that are found and decoded, and as an
// opened injection answering info, traces and the check.

#include <map>

#include "chrom/openlab_acaml.hpp"
#include "chrom/openlab_dataset.hpp"
#include "chrom/openlab_package.hpp"
#include "core/source/mem_fs.hpp"
#include "core/zip/archive.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::as_span(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)chrom::openlab_dataset::parse_manifest(text);
    (void)chrom::openlab_dataset::parse_acaml(text);
    const std::map<std::string, core::SourcePtr> files{{"f.dx", fuzz::mem_source("f.dx", bytes)}};
    const core::OpenRequest request{"f.dx", std::make_shared<core::MemFs>(files)};
    (void)chrom::openlab_dataset::detect(bytes, request);
    if (auto ds = chrom::openlab_dataset::openlab_format()->open(request)) {
        if (auto info = (*ds)->info()) {
            for (const auto& trace : info->traces)
                (void)(*ds)->read_trace(trace.index, 0, 0, 4096);
        }
        (void)(*ds)->check();
        (void)(*ds)->vendor();
    }
    auto archive = core::zip::ZipArchive::parse(fuzz::mem_source("f.dx", bytes), "f.dx",
                                                "openlab-cds", std::uint64_t{1} << 24);
    if (!archive) return 0;
    auto manifest_text = archive->read_text("injection.acmd");
    if (!manifest_text || !*manifest_text) return 0;
    auto manifest = chrom::openlab_dataset::parse_manifest(**manifest_text);
    if (!manifest) return 0;
    (void)chrom::openlab_dataset::build_parts(*manifest, *archive, std::uint64_t{1} << 26);
    return 0;
}
