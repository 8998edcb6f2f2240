#pragma once
// Test helpers of the container tests: bytes as a shared Source, and fixtures written by Debian's
// Python (zipfile, olefile) into a temporary directory. Only the unit tests include this.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/source/mem_source.hpp"
#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::testing {

inline std::shared_ptr<MemSource> source_of(const std::vector<std::uint8_t>& bytes,
                                            std::string name = "test.bin") {
    return MemSource::from_bytes(std::move(name), *Bytes::copy_of(bytes));
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a Python script (Debian's interpreter) with the directory as its argument; true on exit 0.
inline bool run_python(const std::string& script, const TempDir& dir) {
    const std::string script_path = dir.write("script.py", script);
    const std::string command = "/usr/bin/python3 '" + script_path + "' '" + dir.path() + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace tarnwhistle::core::testing
