#include "core/workbook/workbook.hpp"

#include <optional>

#include "core/workbook/readers.hpp"

namespace tarnwhistle::core::workbook {

std::string_view cell_error_name(CellErrorKind kind) {
    switch (kind) {
    case CellErrorKind::Div0:
        return "Div0";
    case CellErrorKind::NA:
        return "NA";
    case CellErrorKind::Name:
        return "Name";
    case CellErrorKind::Null:
        return "Null";
    case CellErrorKind::Num:
        return "Num";
    case CellErrorKind::Ref:
        return "Ref";
    case CellErrorKind::Value:
        return "Value";
    case CellErrorKind::GettingData:
        return "GettingData";
    }
    return "NA";
}

std::string_view workbook_kind_name(WorkbookKind kind) {
    switch (kind) {
    case WorkbookKind::Xls:
        return "xls";
    case WorkbookKind::Xlsx:
        return "xlsx";
    case WorkbookKind::Xlsb:
        return "xlsb";
    case WorkbookKind::Ods:
        return "ods";
    }
    return "xlsx";
}

WorkbookResult<std::unique_ptr<Workbook>> open_workbook(WorkbookKind kind, SourcePtr source) {
    switch (kind) {
    case WorkbookKind::Xls:
        return open_xls(std::move(source));
    case WorkbookKind::Xlsx:
        return open_xlsx(std::move(source));
    case WorkbookKind::Xlsb:
        return open_xlsb(std::move(source));
    case WorkbookKind::Ods:
        return open_ods(std::move(source));
    }
    return workbook_fail("unknown workbook kind");
}

std::string message_of(const Error& error) {
    if (const auto* e = error.as<CorruptError>()) return e->detail;
    if (const auto* e = error.as<UnsupportedError>()) return e->what + " is not supported";
    return error::display_error(error);
}

std::optional<CellErrorKind> error_from_literal(std::string_view literal) {
    struct Entry {
        std::string_view literal;
        CellErrorKind kind;
    };
    static constexpr Entry kEntries[] = {
        {"#DIV/0!", CellErrorKind::Div0},  {"#N/A", CellErrorKind::NA},
        {"#NAME?", CellErrorKind::Name},   {"#NULL!", CellErrorKind::Null},
        {"#NUM!", CellErrorKind::Num},     {"#REF!", CellErrorKind::Ref},
        {"#VALUE!", CellErrorKind::Value}, {"#GETTING_DATA", CellErrorKind::GettingData},
    };
    for (const Entry& e : kEntries)
        if (e.literal == literal) return e.kind;
    return std::nullopt;
}

} // namespace tarnwhistle::core::workbook
