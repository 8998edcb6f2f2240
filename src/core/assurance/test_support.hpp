#pragma once
// Helpers for the assurance tests: registering a format spec in the process-wide index.

#include <memory>

#include "core/format.hpp"
#include "core/registry.hpp"

namespace tarnwhistle::core::assurance::testing {

class SpecOnlyFormat final : public Format {
public:
    explicit SpecOnlyFormat(const FormatSpec* spec) : spec_(spec) {}
    FormatDescriptor info() const override { return {}; }
    std::optional<FormatMatch> sniff(std::span<const std::uint8_t>,
                                     std::string_view) const override {
        return std::nullopt;
    }
    Result<DatasetPtr> open(const OpenRequest&) const override {
        return fail(error::other_error("not used"));
    }
    const FormatSpec* spec() const override { return spec_; }

private:
    const FormatSpec* spec_;
};

// Records the FormatSpec under its id (the index is process-wide: every test uses its own id).
inline void register_spec(const FormatSpec& spec) {
    (void)FormatRegistry(false).with_format(std::make_shared<SpecOnlyFormat>(&spec));
}

} // namespace tarnwhistle::core::assurance::testing
