#include "lib/json/records.hpp"

namespace tarnwhistle::native::json {
namespace {

// A fresh answer text holding what `write` writes.
template <class Write> std::string answer(Write write) {
    std::string out;
    Writer w(out);
    write(w);
    return out;
}

} // namespace

std::string detect_output_text(std::string_view path, const core::FormatMatch& match,
                               std::string_view name) {
    return answer([&](Writer& w) { write_detect_output(w, path, match, name); });
}

std::string formats_text(const core::FormatRegistry& registry) {
    return answer([&](Writer& w) {
        w.begin_object();
        w.key("formats");
        w.begin_array();
        for (const auto& format : registry.formats())
            write_format_descriptor(w, format->info());
        w.end_array();
        w.end_object();
    });
}

std::string info_output_text(const core::InfoOutput& info) {
    return answer([&](Writer& w) { write_info_output(w, info); });
}

std::string full_text(const core::InfoOutput& info, const core::JsonValue* vendor,
                      const core::ProvenanceMap& provenance) {
    return answer([&](Writer& w) {
        w.begin_object();
        w.key("file");
        write_info_output(w, info);
        if (vendor) w.field("vendor", *vendor);
        w.key("provenance");
        write_provenance_map(w, provenance);
        w.end_object();
    });
}

std::string entries_text(const std::vector<core::LsEntry>& entries) {
    return answer([&](Writer& w) {
        w.begin_array();
        for (const auto& e : entries)
            write_ls_entry(w, e);
        w.end_array();
    });
}

std::string check_report_text(const core::CheckReport& report) {
    return answer([&](Writer& w) { write_check_report(w, report); });
}

std::string provenance_text(const core::ProvenanceMap& map) {
    return answer([&](Writer& w) { write_provenance_map(w, map); });
}

std::string export_report_text(const ExportReport& report) {
    return answer([&](Writer& w) { write_export_report(w, report); });
}

std::string spectrum_meta_text(const core::Spectrum& spectrum) {
    return answer([&](Writer& w) { write_spectrum_meta(w, spectrum); });
}

std::string value_text(const core::JsonValue& value) {
    return core::json::to_text(value);
}

} // namespace tarnwhistle::native::json
