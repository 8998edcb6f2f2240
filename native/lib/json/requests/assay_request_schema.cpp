#include "lib/json/requests/assay_request_schema.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "assay/request.hpp"

namespace tarnwhistle::native::json {

namespace {

namespace cj = core::json;
namespace rq = assay::request;

constexpr std::string_view kDialect = "https://json-schema.org/draft/2020-12/schema";

cj::Value type_of(std::string_view type) {
    cj::Object o;
    o.push_back("type", type);
    return o;
}

// The schema of an enumeration: each value a constant string with its text.
cj::Value enum_schema(const rq::EnumSpec& spec) {
    cj::Array one_of;
    for (const rq::EnumValue& v : spec.values) {
        cj::Object value;
        value.push_back("type", "string");
        value.push_back("const", v.spelling);
        value.push_back("description", v.doc);
        one_of.emplace_back(std::move(value));
    }
    cj::Object o;
    o.push_back("oneOf", std::move(one_of));
    o.push_back("description", spec.doc);
    return o;
}

class Generator {
public:
    // A reference to an enumeration, its definition entered the first time it is met.
    cj::Object reference(const rq::EnumSpec& spec) {
        if (!defs_.contains(spec.name)) defs_.push_back(std::string(spec.name), enum_schema(spec));
        cj::Object o;
        o.push_back("$ref", "#/$defs/" + std::string(spec.name));
        return o;
    }
    cj::Object take_defs() { return std::move(defs_); }

private:
    cj::Object defs_;
};

// The part of an optional member: a reference is wrapped in anyOf with null; a single type name
// becomes a list with "null".
cj::Object nullable(cj::Object part) {
    if (part.contains("$ref") || part.contains("anyOf") || part.contains("allOf") ||
        part.contains("oneOf") || part.contains("if")) {
        cj::Array any;
        any.emplace_back(std::move(part));
        any.emplace_back(type_of("null"));
        cj::Object o;
        o.push_back("anyOf", std::move(any));
        return o;
    }
    if (cj::Value* type = part.find("type")) {
        if (const std::string* name = type->as_string(); name && *name != "null") {
            cj::Array list;
            list.emplace_back(*name);
            list.emplace_back("null");
            *type = std::move(list);
        } else if (cj::Array* list = type->as_array()) {
            if (std::find(list->begin(), list->end(), cj::Value("null")) == list->end())
                list->emplace_back("null");
        }
    }
    return part;
}

cj::Object scalar(std::string_view type, std::string_view format = {}) {
    cj::Object o;
    o.push_back("type", type);
    if (!format.empty()) o.push_back("format", format);
    return o;
}
cj::Object u32_part() {
    cj::Object o = scalar("integer", "uint32");
    o.push_back("minimum", 0);
    return o;
}
cj::Object uint_part() {
    cj::Object o = scalar("integer", "uint");
    o.push_back("minimum", 0);
    return o;
}
cj::Object f64_part() {
    return scalar("number", "double");
}
cj::Object text_part() {
    return scalar("string");
}
cj::Object bool_part() {
    return scalar("boolean");
}
cj::Object map_part() {
    cj::Object o = scalar("object");
    o.push_back("additionalProperties", type_of("string"));
    return o;
}

struct Member {
    cj::Object part;
    cj::Value default_value;
};

std::vector<Member> members(Generator& g) {
    const rq::AssayRequest d;
    const auto text = [] { return Member{nullable(text_part()), nullptr}; };
    const auto number = [] { return Member{nullable(f64_part()), nullptr}; };
    std::vector<Member> m;
    m.push_back({g.reference(rq::analysis_spec()), rq::spelling(d.analysis)});
    m.push_back({u32_part(), d.table});
    m.push_back(text());   // read
    m.push_back(number()); // wavelength_nm
    m.push_back({nullable(g.reference(rq::reduce_spec())), nullptr});
    m.push_back(text()); // layout
    m.push_back(text()); // layout_text
    m.push_back({bool_part(), d.embedded_layout});
    for (int i = 0; i < 5; ++i) // the four well flags and standards
        m.push_back(text());
    m.push_back({map_part(), cj::Object()});
    m.push_back({g.reference(rq::blank_mode_spec()), rq::spelling(d.blank_subtraction)});
    m.push_back({g.reference(rq::outlier_rule_spec()), rq::spelling(d.outliers)});
    m.push_back(number()); // outlier_threshold
    m.push_back({bool_part(), d.exclude_outliers});
    m.push_back({nullable(g.reference(rq::model_spec())), nullptr});
    m.push_back({g.reference(rq::weighting_spec()), rq::spelling(d.weighting)});
    m.push_back({g.reference(rq::fit_on_spec()), rq::spelling(d.fit_on)});
    m.push_back({g.reference(rq::normalize_spec()), rq::spelling(d.normalize)});
    m.push_back(number()); // lloq
    m.push_back(number()); // uloq
    m.push_back({f64_part(), d.confidence});
    m.push_back({nullable(uint_part()), nullptr}); // window
    m.push_back(number());                         // growth_threshold
    m.push_back(text());                           // wells
    return m;
}

} // namespace

cj::Value assay_request_schema() {
    Generator g;
    std::vector<Member> parts = members(g);
    const auto docs = rq::member_docs();
    cj::Object properties;
    for (std::size_t i = 0; i < parts.size() && i < docs.size(); ++i) {
        cj::Object p = std::move(parts[i].part);
        p.push_back("description", docs[i].doc);
        p.push_back("default", std::move(parts[i].default_value));
        properties.push_back(std::string(docs[i].name), std::move(p));
    }
    cj::Object root;
    root.push_back("type", "object");
    root.push_back("additionalProperties", false);
    root.push_back("properties", std::move(properties));
    root.push_back("description", rq::request_doc());
    root.push_back("title", "AssayRequest");
    root.push_back("$schema", kDialect);
    root.push_back("$defs", g.take_defs());
    return root;
}

} // namespace tarnwhistle::native::json
