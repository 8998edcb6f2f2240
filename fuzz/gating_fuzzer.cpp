// Gating files as the gate report reads them: a Gating-ML document or a FlowJo workspace (each
// sample's gates), compiled against a fixed parameter list and run over a few events; and the
// matrix keyword and transform option texts.

#include <string_view>

#include "fcs/flowjo_reader.hpp"
#include "fcs/gating_plan.hpp"
#include "fcs/gatingml_reader.hpp"
#include "fcs/spillover.hpp"
#include "fcs/transform_options.hpp"
#include "fuzz_support.hpp"

using namespace tarnwhistle;
using namespace tarnwhistle::fcs::gating;

namespace {

void run(const GatingDocument& doc) {
    const ParameterNames names{{"FSC-A", "FL1-A", "FL2-A"}, {std::nullopt, std::nullopt, "CD4"}};
    const CompensationMatrix file{
        "$SPILLOVER", {"FL1-A", "FL2-A"}, {"FL1-A", "FL2-A"}, {{1, 0.1}, {0.05, 1}}};
    auto plan = evaluate::evaluate_gates(doc, names, &file);
    if (!plan) return;
    const std::vector<double> a{0, 1, -5, 1e6, 100, 250}, b{3, -0.0, 2e5, 7, 99, 1},
        c{1, 2, 3, 4, 5, 6};
    std::vector<std::span<const double>> cols{a, b, c};
    (void)evaluate::run_plan(*plan, cols);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto doc = gatingml::parse_document(text)) run(*doc);
    if (auto ws = wsp::parse_workspace(text, "x.wsp"))
        for (const auto& s : ws->samples)
            run(s.gates);
    (void)compensation::parse_matrix_keyword(text, true);
    (void)fcs::analysis::parse_transform_option(text.substr(0, 256));
    return 0;
}
