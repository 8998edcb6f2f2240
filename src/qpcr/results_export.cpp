#include "qpcr/results_export.hpp"

#include "qpcr/results_sheet.hpp"

namespace tarnwhistle::qpcr::results {

core::Result<QpcrDocument> read_results_export(std::string_view path,
                                               std::span<const std::uint8_t> content) {
    TW_TRY(loaded, load_rows(content));
    const auto vendor = export_vendor(loaded);
    if (!vendor) return core::fail(core::Error(core::UnknownFormatError{std::string(path)}));
    QpcrDocument document;
    if (*vendor == ExportVendor::AppliedBiosystems) {
        TW_TRY(parsed, parse_applied_biosystems(loaded));
        document = std::move(parsed);
    } else {
        document = parse_cfx(loaded);
    }
    if (auto* object = document.vendor.as_object()) {
        object->set("container", core::JsonValue(container_name(loaded.container)));
        core::json::Array names;
        for (const auto& sheet : loaded.sheets)
            names.emplace_back(sheet.name);
        object->set("sheets", core::JsonValue(std::move(names)));
    }
    return document;
}

} // namespace tarnwhistle::qpcr::results
