// Cells per second reading a 1,000,000-cell xlsx: the reader's cell stream alone, and the whole
// plate-sheet load. The workbook is written by bench/workbook_bench.py (openpyxl) when absent,
// and that script times openpyxl's read-only mode on the same file for comparison:
//   build-release/bench/workbook_bench && /usr/bin/python3 bench/workbook_bench.py
// TW_WORKBOOK_BENCH_FILE overrides the path (default /tmp/tw_workbook_bench.xlsx).

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/source/local_file.hpp"
#include "core/workbook/load_workbook.hpp"
#include "core/workbook/workbook.hpp"

namespace wb = tarnwhistle::core::workbook;

namespace {

std::string workbook_path() {
    const char* env = std::getenv("TW_WORKBOOK_BENCH_FILE");
    const std::string path = env ? env : "/tmp/tw_workbook_bench.xlsx";
    if (!std::filesystem::exists(path)) {
        const auto script = std::filesystem::path(__FILE__).parent_path() / "workbook_bench.py";
        const std::string command =
            "/usr/bin/python3 '" + script.string() + "' --write '" + path + "'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return path;
}

struct Counter final : wb::CellVisitor {
    std::uint64_t count = 0;
    bool cells(std::uint64_t, std::uint64_t, std::uint64_t rows, std::uint64_t cols,
               const wb::CellValue&) override {
        count += rows * cols;
        return true;
    }
};

void BM_XlsxCellStream(benchmark::State& state) {
    const std::string path = workbook_path();
    if (path.empty()) return state.SkipWithError("could not write the workbook (openpyxl?)");
    std::uint64_t cells = 0;
    for (auto _ : state) {
        auto file = tarnwhistle::core::LocalFile::open(path);
        if (!file) return state.SkipWithError("cannot open the workbook");
        auto book = wb::open_workbook(wb::WorkbookKind::Xlsx, *file);
        if (!book) return state.SkipWithError(book.error().message.c_str());
        Counter counter;
        for (std::size_t i = 0; i < (*book)->sheet_names().size(); ++i)
            if (!(*book)->read_sheet(i, counter)) return state.SkipWithError("read failed");
        cells += counter.count;
    }
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XlsxCellStream)->Unit(benchmark::kMillisecond);

void BM_XlsxPlateSheetLoad(benchmark::State& state) {
    const std::string path = workbook_path();
    if (path.empty()) return state.SkipWithError("could not write the workbook (openpyxl?)");
    std::uint64_t cells = 0;
    for (auto _ : state) {
        auto set = tarnwhistle::plate::sheet::read_workbook_file(path);
        if (!set) return state.SkipWithError("load failed");
        for (const auto& sheet : set->sheets)
            for (const auto& row : sheet.rows)
                cells += row.size();
        benchmark::DoNotOptimize(set);
    }
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XlsxPlateSheetLoad)->Unit(benchmark::kMillisecond);

} // namespace
