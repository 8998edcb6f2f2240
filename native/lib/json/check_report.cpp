#include "lib/json/check_report.hpp"

#include "lib/json/assurance.hpp"

namespace tarnwhistle::native::json {

void write_ls_entry(Writer& w, const core::LsEntry& e) {
    w.begin_object();
    w.field("kind", e.kind);
    w.field("name", e.name);
    w.optional_field("offset", e.offset);
    w.optional_field("size", e.size);
    w.optional_field("image", e.image);
    w.optional_field("details", e.details);
    w.end_object();
}

void write_finding(Writer& w, const core::Finding& f) {
    w.begin_object();
    w.field("severity", core::severity_text(f.severity));
    w.field("code", f.code);
    w.field("message", f.message);
    w.optional_field("offset", f.offset);
    w.end_object();
}

void write_check_report(Writer& w, const core::CheckReport& r) {
    w.begin_object();
    w.field("path", r.path);
    w.field("format", r.format);
    w.field("ok", r.ok);
    w.field("checks_performed", r.checks_performed);
    w.key("findings");
    w.begin_array();
    for (const auto& f : r.findings)
        write_finding(w, f);
    w.end_array();
    if (r.acquisition) write_acquisition(w, r.acquisition);
    if (r.assurance) write_assurance(w, r.assurance);
    w.end_object();
}

} // namespace tarnwhistle::native::json
