#pragma once
// Test helpers: a Source over bytes held in a vector, which can also refuse reads past a point
// to stand for an input that fails, and running /usr/bin/python3 to write fixtures.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/source/source.hpp"

namespace tarnwhistle::core::testing {

class VectorSource final : public Source {
public:
    explicit VectorSource(std::vector<std::uint8_t> bytes, std::string name = "test.bin")
        : bytes_(std::move(bytes)), name_(std::move(name)) {}

    std::string describe() const override { return "VectorSource(" + name_ + ")"; }
    IoResult<std::uint64_t> len() const override { return bytes_.size(); }
    IoResult<std::size_t> read_at(std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) const override {
        reads_.fetch_add(1, std::memory_order_relaxed);
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
        return n;
    }
    std::string name() const override { return name_; }

    std::size_t reads() const { return reads_.load(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::string name_;
    mutable std::atomic<std::size_t> reads_{0};
};

inline std::shared_ptr<VectorSource> source_of(std::vector<std::uint8_t> bytes,
                                               std::string name = "test.bin") {
    return std::make_shared<VectorSource>(std::move(bytes), std::move(name));
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tw_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a Python script (Debian's interpreter) with the directory as its argument; true on exit 0.
inline bool run_python(const std::string& script, const std::filesystem::path& dir) {
    const auto script_path = dir / "script.py";
    std::ofstream(script_path) << script;
    const std::string command =
        "/usr/bin/python3 '" + script_path.string() + "' '" + dir.string() + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace tarnwhistle::core::testing
