#pragma once
// Byte sources over Python objects: a binary file object read on demand (taking the interpreter
// lock per read), serialised by a mutex of its own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "core/source/fs.hpp"
#include "core/source/source.hpp"
#include "module/python.hpp"

namespace tarnwhistle::native::source {

// The Python file object behind its own mutex. Its reference is released with the interpreter
// lock taken, whichever thread drops the last holder.
class FileObject {
public:
    explicit FileObject(PyObject* fileobj); // takes a new reference; call with the lock held
    ~FileObject();
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    // seek(offset), then read(n), copying at most buffer.size() bytes; any Python failure becomes
    // "reading the file object failed: {error}".
    core::IoResult<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> buffer);

    PyObject* object() const { return object_; }
    // The input this object serves (its request's file system); calls that the object's methods
    // make back into that input's NativeFile are refused instead of waiting for themselves.
    void set_input(const core::Fs* input) { input_ = input; }
    // Drops the reference to the Python object (to break a reference cycle); later reads fail.
    // With the interpreter lock held.
    void detach();

private:
    core::IoResult<std::size_t> read_locked(std::uint64_t offset, std::span<std::uint8_t> buffer);

    std::mutex mutex_;
    PyObject* object_;
    const core::Fs* input_ = nullptr; // identity only, never dereferenced
};

// The length of a file object: seek(0, 2), then seek(0). With the lock held; a Python exception
// is left set and nothing returned.
std::optional<std::uint64_t> fileobj_length(PyObject* fileobj);

// "TypeName: message" of an exception (its type and normalised value); clears any error that
// describing it raised.
std::string exception_text(PyObject* type, PyObject* value);

// Calls object.method(*args) with positional arguments only.
PyObject* call_method(PyObject* object, const char* method, PyObject* args);

} // namespace tarnwhistle::native::source
