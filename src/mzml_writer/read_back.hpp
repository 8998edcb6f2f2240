#pragma once
// The read-back check of a written mzML document: every recorded offset points at its element,
// the file parses as XML, every element's decoded arrays hash to what was written, the SHA-1 of
// the bytes before the checksum equals the one written, and the element counts agree.

#include <optional>
#include <string>

#include "mzml_writer/document.hpp"

namespace tarnwhistle::mzml_writer {

// None when the file is what the pass wrote; else the first reason it is not.
std::optional<std::string> verify_written_document(const std::string& path,
                                                   const MzmlWriteResult& written);

} // namespace tarnwhistle::mzml_writer
