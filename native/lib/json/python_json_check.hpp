#pragma once
// Test support: whether Python's json module reads a text, as an independent check that golden
// answers are valid JSON. Answers true without checking when /usr/bin/python3 is missing.

#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace tarnwhistle::native::json::testing {

inline bool python_json_accepts(const std::string& text) {
    constexpr const char* kPython = "/usr/bin/python3";
    if (access(kPython, X_OK) != 0) return true;
    FILE* pipe = popen(
        "/usr/bin/python3 -c 'import json,sys; json.loads(sys.stdin.read())' 2>/dev/null", "w");
    if (pipe == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), pipe) == text.size();
    const int status = pclose(pipe);
    return written && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tarnwhistle::native::json::testing
