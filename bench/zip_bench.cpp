// ZIP member reads: opening the central directory, reading many small deflated members, and
// reading one large deflated member. The archive is written by bench/zip_bench.py (Python's
// zipfile) when absent, and that script times zipfile on the same file for comparison:
//   build-release/bench/zip_bench && /usr/bin/python3 bench/zip_bench.py
// TW_ZIP_BENCH_ARCHIVE overrides the archive path (default /tmp/tw_zip_bench.zip).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/zip/archive.hpp"

namespace tw = tarnwhistle::core;

namespace {

// A file read with pread, as a local-file source would.
class PreadSource final : public tw::Source {
public:
    explicit PreadSource(std::string path)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY)) {}
    ~PreadSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    std::string describe() const override { return "PreadSource(" + path_ + ")"; }
    std::string name() const override { return path_; }
    tw::IoResult<std::uint64_t> len() const override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return tw::io_fail(tw::IoError::from_os(errno));
        return static_cast<std::uint64_t>(st.st_size);
    }
    tw::IoResult<std::size_t> read_at(std::uint64_t offset,
                                      std::span<std::uint8_t> buffer) const override {
        const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0) return tw::io_fail(tw::IoError::from_os(errno));
        return static_cast<std::size_t>(n);
    }

private:
    std::string path_;
    int fd_;
};

std::string archive_path() {
    const char* env = std::getenv("TW_ZIP_BENCH_ARCHIVE");
    const std::string path = env ? env : "/tmp/tw_zip_bench.zip";
    if (!std::filesystem::exists(path)) {
        const auto script = std::filesystem::path(__FILE__).parent_path() / "zip_bench.py";
        const std::string command =
            "/usr/bin/python3 '" + script.string() + "' --write '" + path + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not write %s\n", path.c_str());
    }
    return path;
}

std::shared_ptr<PreadSource> source() {
    static const std::string path = archive_path();
    return std::make_shared<PreadSource>(path);
}

void BM_Open(benchmark::State& state) {
    auto src = source();
    for (auto _ : state) {
        auto zip = tw::zip::ZipArchive::parse(src, src->name(), "bench");
        if (!zip) {
            state.SkipWithError(tw::error::display_error(zip.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(zip);
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_ReadSmallMembers(benchmark::State& state) {
    auto src = source();
    auto zip = tw::zip::ZipArchive::parse(src, src->name(), "bench");
    if (!zip) {
        state.SkipWithError(tw::error::display_error(zip.error()).c_str());
        return;
    }
    std::uint64_t bytes = 0, members = 0;
    for (auto _ : state) {
        for (const auto& m : zip->members()) {
            if (m.name.rfind("small/", 0) != 0) continue;
            auto data = zip->read(m);
            if (!data) {
                state.SkipWithError(tw::error::display_error(data.error()).c_str());
                return;
            }
            bytes += data->size();
            ++members;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["us_per_member"] = benchmark::Counter(
        static_cast<double>(members), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadSmallMembers)->Unit(benchmark::kMillisecond);

void BM_ReadLargeMember(benchmark::State& state) {
    auto src = source();
    auto zip = tw::zip::ZipArchive::parse(src, src->name(), "bench");
    const tw::zip::ZipMember* large = zip ? zip->find("large.csv") : nullptr;
    if (!large) {
        state.SkipWithError("no large.csv member");
        return;
    }
    for (auto _ : state) {
        auto data = zip->read(*large);
        if (!data) {
            state.SkipWithError(tw::error::display_error(data.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * large->uncompressed_size));
}
BENCHMARK(BM_ReadLargeMember)->Unit(benchmark::kMillisecond);

void BM_ReadPrefix(benchmark::State& state) {
    auto src = source();
    auto zip = tw::zip::ZipArchive::parse(src, src->name(), "bench");
    const tw::zip::ZipMember* large = zip ? zip->find("large.csv") : nullptr;
    if (!large) {
        state.SkipWithError("no large.csv member");
        return;
    }
    for (auto _ : state) {
        auto data = zip->read_prefix(*large, 4096);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_ReadPrefix)->Unit(benchmark::kMicrosecond);

} // namespace
