#pragma once
// Helpers for the XML tests and benchmarks: a generated mzML-like document, and an allocation
// counter (defined in test_support_test.cpp, so only the test binary has it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#if defined(__SANITIZE_ADDRESS__)
#define TW_XML_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_XML_TEST_SANITIZED 1
#endif
#endif
#ifndef TW_XML_TEST_SANITIZED
#define TW_XML_TEST_SANITIZED 0
#endif

namespace tarnwhistle::core::xml::test_support {

inline constexpr bool kSanitized = TW_XML_TEST_SANITIZED != 0;

// Number of operator-new calls in this process so far; counts_allocations() says whether the
// counter is live (it is not under the sanitizers, which own operator new).
std::size_t allocation_count();
bool counts_allocations();

// A document shaped like mzML of at least `min_bytes`: a header, then spectra with parameters
// and two base64 binary arrays each, an offset index at the end.
inline std::string mzml_like_document(std::size_t min_bytes) {
    std::string base64;
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        base64.push_back(alphabet[state >> 26]);
    }
    std::string doc;
    doc.reserve(min_bytes + 16384);
    doc += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\">\n"
           "  <mzML version=\"1.1.0\" id=\"generated\">\n"
           "    <cvList count=\"1\"><cv id=\"MS\" fullName=\"Mass spectrometry ontology\"/>"
           "</cvList>\n"
           "    <run id=\"run1\" defaultInstrumentConfigurationRef=\"IC1\">\n"
           "      <spectrumList count=\"0\">\n";
    for (std::size_t n = 0; doc.size() < min_bytes; ++n) {
        const std::size_t len = 1024 + (n * 97) % 3000;
        doc += fmt::format(
            "        <spectrum index=\"{0}\" id=\"scan={1}\" defaultArrayLength=\"{2}\">\n"
            "          <cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" "
            "value=\"{3}\"/>\n"
            "          <cvParam cvRef=\"MS\" accession=\"MS:1000285\" name=\"total ion "
            "current\" value=\"{4}.5e3\"/>\n"
            "          <scanList count=\"1\"><scan><cvParam cvRef=\"MS\" "
            "accession=\"MS:1000016\" name=\"scan start time\" value=\"{5}.25\" "
            "unitName=\"second\"/></scan></scanList>\n"
            "          <binaryDataArrayList count=\"2\">\n",
            n, n + 1, len / 8, 1 + n % 2, n * 7, n);
        for (int array = 0; array < 2; ++array) {
            doc += fmt::format("            <binaryDataArray encodedLength=\"{0}\">\n"
                               "              <cvParam cvRef=\"MS\" accession=\"MS:1000523\" "
                               "name=\"64-bit float\"/>\n"
                               "              <binary>{1}</binary>\n"
                               "            </binaryDataArray>\n",
                               len, std::string_view(base64).substr((n * 31 + array) % 512, len));
        }
        doc += "          </binaryDataArrayList>\n        </spectrum>\n";
    }
    doc += "      </spectrumList>\n    </run>\n  </mzML>\n"
           "  <indexList count=\"1\"><index name=\"spectrum\"><offset idRef=\"scan=1\">0"
           "</offset></index></indexList>\n"
           "  <indexListOffset>0</indexListOffset>\n</indexedmzML>\n";
    return doc;
}

// The number of spectrum start tags in a generated document, counted on the text itself.
inline std::size_t spectra_in(std::string_view doc) {
    std::size_t n = 0;
    for (auto at = doc.find("<spectrum "); at != std::string_view::npos;
         at = doc.find("<spectrum ", at + 1))
        ++n;
    return n;
}

} // namespace tarnwhistle::core::xml::test_support
