#include "ometiff/readback.hpp"

#include <algorithm>
#include <cstdarg>
#include <mutex>

#include <fmt/format.h>
#include <tiffio.h>

#include "core/error.hpp"
#include "core/hash/hash_bytes.hpp"
#include "core/parallel/parallel_map.hpp"

namespace tarnwhistle::ometiff {
namespace {

// libtiff reports through handlers; each task keeps the last message of its own thread.
thread_local std::string tls_tiff_message;

void on_tiff_message(const char* module, const char* fmt_text, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt_text, ap);
    tls_tiff_message = module && *module ? fmt::format("{}: {}", module, buf) : std::string(buf);
}

void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(on_tiff_message);
        TIFFSetWarningHandler(nullptr);
    });
}

core::Error readback_error(const std::string& path, std::string_view what) {
    std::string text(what);
    if (!tls_tiff_message.empty()) {
        text = fmt::format("{} ({})", what, tls_tiff_message);
    }
    return core::error::other_error(fmt::format("read-back of {} failed: {}", path, text));
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

constexpr std::uint64_t kParallelPageBytes = 16u << 20;

// Decodes strips [first, last) of a page into their places in `plane` through a handle of its
// own; every strip must decode to its full size (the last one to the rest of the page).
core::Result<void> decode_strip_group(const std::string& path, std::uint64_t page, tstrip_t first,
                                      tstrip_t last, std::uint64_t nominal,
                                      std::vector<std::uint8_t>& plane) {
    tls_tiff_message.clear();
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "rm"));
    if (!tif || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) {
        return tl::unexpected(readback_error(path, fmt::format("page {} cannot be reached", page)));
    }
    for (tstrip_t s = first; s < last; ++s) {
        const std::uint64_t at = std::uint64_t(s) * nominal;
        if (at >= plane.size()) break;
        const std::uint64_t want = std::min<std::uint64_t>(nominal, plane.size() - at);
        const tmsize_t got =
            TIFFReadEncodedStrip(tif.get(), s, plane.data() + at, static_cast<tmsize_t>(want));
        if (got < 0 || static_cast<std::uint64_t>(got) != want) {
            return tl::unexpected(
                readback_error(path, fmt::format("strip {} cannot be decoded", s)));
        }
    }
    return {};
}

core::Result<void> decode_strips_parallel(const std::string& path, std::uint64_t page,
                                          tstrip_t strips, std::uint64_t nominal,
                                          std::vector<std::uint8_t>& plane) {
    const std::uint64_t groups =
        std::min<std::uint64_t>(core::parallel::current_num_threads(), strips / 2);
    const std::uint64_t per = (strips + groups - 1) / groups;
    auto results = core::parallel::parallel_map(groups, [&](std::size_t g) {
        const auto first = static_cast<tstrip_t>(std::min<std::uint64_t>(g * per, strips));
        const auto last = static_cast<tstrip_t>(std::min<std::uint64_t>((g + 1) * per, strips));
        return decode_strip_group(path, page, first, last, nominal, plane);
    });
    for (auto& r : results) {
        if (!r) return r;
    }
    return {};
}

core::Result<std::string> digest_page(TIFF* tif, const std::string& path, std::uint64_t page) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t spp = 1;
    std::uint16_t bps = 8;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        return tl::unexpected(readback_error(path, "page without size"));
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG || bps % 8 != 0) {
        return tl::unexpected(readback_error(path, "page is not in the strip layout written"));
    }
    const std::uint64_t total = static_cast<std::uint64_t>(width) * height * spp * (bps / 8);
    std::vector<std::uint8_t> plane(total);
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    const auto nominal = static_cast<std::uint64_t>(TIFFStripSize(tif));
    const std::uint64_t threads = core::parallel::current_num_threads();
    if (threads > 1 && strips >= 4 && total >= kParallelPageBytes && nominal > 0 &&
        nominal * strips >= total) {
        // A large page: its strips are independent streams, so groups of them are decoded at
        // once, each group through its own handle of the same decoder.
        TW_CHECK(decode_strips_parallel(path, page, strips, nominal, plane));
        return core::hash::hash_bytes(plane);
    }
    std::uint64_t at = 0;
    for (tstrip_t s = 0; s < strips && at < total; ++s) {
        const tmsize_t got =
            TIFFReadEncodedStrip(tif, s, plane.data() + at, static_cast<tmsize_t>(total - at));
        if (got < 0) {
            return tl::unexpected(
                readback_error(path, fmt::format("strip {} cannot be decoded", s)));
        }
        at += static_cast<std::uint64_t>(got);
    }
    if (at != total) {
        return tl::unexpected(
            readback_error(path, fmt::format("page decodes to {} bytes, expected {}", at, total)));
    }
    return core::hash::hash_bytes(plane);
}

core::Result<std::vector<std::string>>
digest_written_pages(const std::string& path, bool last, std::uint64_t start, std::uint64_t end) {
    tls_tiff_message.clear();
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "rm"));
    if (!tif) {
        return tl::unexpected(readback_error(path, "cannot open the file"));
    }
    if (start > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(start))) {
        return tl::unexpected(
            readback_error(path, fmt::format("page {} cannot be reached", start)));
    }
    std::vector<std::string> digests;
    for (std::uint64_t page = start;; ++page) {
        TW_TRY(digest, digest_page(tif.get(), path, page));
        digests.push_back(std::move(digest));
        if (TIFFLastDirectory(tif.get()) || (!last && page + 1 >= end)) {
            break;
        }
        if (!TIFFReadDirectory(tif.get())) {
            return tl::unexpected(
                readback_error(path, fmt::format("page {} cannot be read", page + 1)));
        }
    }
    return digests;
}

} // namespace

std::vector<PageRange> readback_ranges(std::uint64_t pages, std::uint64_t plane_bytes,
                                       std::uint64_t threads) {
    const std::uint64_t n = std::max<std::uint64_t>(pages, 1);
    const std::uint64_t p = std::max<std::uint64_t>(plane_bytes, 1);
    const std::uint64_t tasks = std::min(
        {std::max<std::uint64_t>((1ull << 30) / p, 1), std::max<std::uint64_t>(threads, 1), n});
    const std::uint64_t length = (n + tasks - 1) / tasks;
    std::vector<PageRange> ranges;
    for (std::uint64_t k = 0; k * length < n; ++k) {
        ranges.push_back({k * length, std::min((k + 1) * length, n)});
    }
    return ranges;
}

core::Result<std::vector<std::string>>
collect_planes_parallel(const std::string& path, std::uint64_t pages, std::uint64_t plane_bytes) {
    install_handlers();
    const auto ranges = readback_ranges(pages, plane_bytes, core::parallel::current_num_threads());
    auto results = core::parallel::parallel_map(ranges.size(), [&](std::size_t k) {
        return digest_written_pages(path, k + 1 == ranges.size(), ranges[k].start, ranges[k].end);
    });
    std::vector<std::string> digests;
    digests.reserve(pages);
    for (auto& r : results) {
        if (!r) {
            return tl::unexpected(std::move(r).error());
        }
        for (auto& d : *r) {
            digests.push_back(std::move(d));
        }
    }
    return digests;
}

std::uint64_t count_differing_digests(const std::vector<std::string>& written,
                                      const std::vector<std::string>& read) {
    const std::size_t n = std::min(written.size(), read.size());
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
        differ += written[i] != read[i] ? 1 : 0;
    }
    return differ;
}

} // namespace tarnwhistle::ometiff
