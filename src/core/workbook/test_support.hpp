#pragma once
// Test helpers of the workbook tests: a stored ZIP writer, a minimal xlsx builder, and the
// Python fixture runner that skips when a module is missing. Only the unit tests include this.

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/source/temp_dir_for_tests.hpp"

namespace tarnwhistle::core::workbook::testing {

using Members = std::vector<std::pair<std::string, std::string>>;

inline void put16(std::string& o, std::uint32_t v) {
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& o, std::uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

// Raw deflate of `data`.
inline std::string deflate_raw(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A ZIP archive of stored members, or deflated ones.
inline std::string stored_zip(const Members& members, bool deflated = false) {
    std::string out, directory;
    for (const auto& [name, plain] : members) {
        const std::string data = deflated ? deflate_raw(plain) : plain;
        const std::uint32_t method = deflated ? 8 : 0;
        const auto crc = static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, method), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, static_cast<std::uint32_t>(plain.size()));
        put16(out, static_cast<std::uint32_t>(name.size())), put16(out, 0);
        out += name;
        out += data;
        put32(directory, 0x02014b50);
        put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, method);
        put16(directory, 0), put16(directory, 0);
        put32(directory, crc), put32(directory, static_cast<std::uint32_t>(data.size()));
        put32(directory, static_cast<std::uint32_t>(plain.size()));
        put16(directory, static_cast<std::uint32_t>(name.size()));
        put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0);
        put32(directory, 0), put32(directory, offset);
        directory += name;
    }
    const auto dir_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, dir_offset);
    put16(out, 0);
    return out;
}

// An xlsx whose sheets are given as the XML inside <sheetData>, with optional shared strings.
inline std::string minimal_xlsx(const std::vector<std::pair<std::string, std::string>>& sheets,
                                const std::vector<std::string>& shared = {}, bool date1904 = false,
                                bool deflated = false) {
    const std::string ns = "http://schemas.openxmlformats.org/";
    Members m;
    m.emplace_back("_rels/.rels", "<Relationships><Relationship Id=\"r1\" Type=\"" + ns +
                                      "officeDocument/2006/relationships/officeDocument\" "
                                      "Target=\"xl/workbook.xml\"/></Relationships>");
    std::string book = "<workbook xmlns:r=\"r\"><workbookPr date1904=\"" +
                       std::string(date1904 ? "1" : "0") + "\"/><sheets>";
    std::string rels = "<Relationships>";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        book +=
            "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + ns +
                "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet" + n +
                ".xml\"/>";
        m.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       "<worksheet><sheetData>" + sheets[i].second + "</sheetData></worksheet>");
    }
    book += "</sheets></workbook>";
    rels += "<Relationship Id=\"rS\" Type=\"" + ns +
            "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "<Relationship Id=\"rT\" Type=\"" +
            ns +
            "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
            "</Relationships>";
    std::string sst = "<sst>";
    for (const std::string& s : shared)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    m.emplace_back("xl/workbook.xml", book);
    m.emplace_back("xl/_rels/workbook.xml.rels", rels);
    m.emplace_back("xl/sharedStrings.xml", sst);
    m.emplace_back("xl/styles.xml",
                   "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
                   "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>"
                   "<xf numFmtId=\"21\"/></cellXfs></styleSheet>");
    return stored_zip(m, deflated);
}

// An ods whose tables are given as the XML inside <table:table>.
inline std::string minimal_ods(const std::vector<std::pair<std::string, std::string>>& tables) {
    std::string content =
        "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\" xmlns:text=\"x\">"
        "<office:body><office:spreadsheet>";
    for (const auto& [name, rows] : tables)
        content += "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
    content += "</office:spreadsheet></office:body></office:document-content>";
    return stored_zip(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// Runs a Python script with Debian's interpreter and the directory as its argument: 0 on
// success, 77 when the script found a module missing, other values on failure.
inline int run_python_fixture(const std::string& script, const core::testing::TempDir& dir) {
    const std::string path = dir.write("fixture.py", script);
    const std::string command = "/usr/bin/python3 '" + path + "' '" + dir.path() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tarnwhistle::core::workbook::testing
