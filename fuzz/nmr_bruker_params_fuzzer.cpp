// Bruker parameter files and nuslist: the fuzz input is parsed as one parameter file (and shown
// as the vendor tree shows it) and as a nuslist.

#include "fuzz_support.hpp"
#include "nmr/bruker_dataset.hpp"
#include "nmr/bruker_experiment.hpp"
#include "nmr/bruker_facts.hpp"
#include "nmr/bruker_params.hpp"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::as_span(data, size);
    const auto file = nmr::bruker::parse_parameter_file("acqus", input);
    (void)nmr::bruker::to_json(file);
    (void)nmr::bruker::group_delay(file);
    (void)nmr::bruker::software_from_title(file);
    (void)nmr::bruker::chemical_shift_axis(file, 1024);
    (void)nmr::bruker::parse_nuslist(input);
    return 0;
}
