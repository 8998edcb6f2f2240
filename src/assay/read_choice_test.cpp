// The choice of read and wavelength.

#include <gtest/gtest.h>

#include "assay/data.hpp"
#include "core/error.hpp"

namespace tarnwhistle::assay {
namespace {

using request::Analysis;
using request::AssayRequest;

AssayRead read(std::uint32_t n, std::string label, bool calculated = false) {
    AssayRead r;
    r.number = n;
    r.label = std::move(label);
    r.calculated = calculated;
    return r;
}

AssayValue value(std::uint32_t read, std::uint32_t col, std::optional<double> time,
                 std::optional<double> wavelength = std::nullopt) {
    AssayValue v;
    v.read = read;
    v.col = col;
    v.time_s = time;
    v.wavelength_nm = wavelength;
    v.value = 1;
    return v;
}

std::string choose(const AssayPlate& plate, std::optional<std::string> text,
                   Analysis analysis = Analysis::Wells) {
    AssayRequest r;
    r.read = std::move(text);
    r.analysis = analysis;
    auto c = data::choose_read(plate, r);
    if (!c) return core::error::display_error(c.error());
    std::string out = std::to_string(c->read->number);
    for (const std::string& note : c->notes)
        out += " | " + note;
    return out;
}

TEST(ReadChoice, ByText) {
    AssayPlate p;
    p.reads = {read(1, "Abs 450"), read(2, "Abs 600"), read(3, "Read 9")};
    const struct {
        std::optional<std::string> text;
        const char* chosen;
    } cases[] = {
        {" 2 ", "2"},
        {"+2", "2"},
        {"02", "2"},
        {"9", "3"},
        {"ABS 600", "2"},
        {"abs", "usage error: `abs` matches several reads; pick one by number: 1 `Abs 450`, 2 "
                "`Abs 600`, 3 `Read 9`"},
        {"-2", "usage error: no read matches `-2`; reads: 1 `Abs 450`, 2 `Abs 600`, 3 `Read 9`"},
        {"  ", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose(p, c.text), c.chosen) << c.text.value_or("(none)");

    AssayPlate exact;
    exact.reads = {read(1, "abs 450 nm"), read(2, "abs 450")};
    EXPECT_EQ(choose(exact, "ABS 450"), "2");
    AssayPlate accents;
    accents.reads = {read(1, "É")};
    EXPECT_EQ(choose(accents, "é"), "usage error: no read matches `é`; reads: 1 `É`");
    AssayPlate empty;
    EXPECT_EQ(choose(empty, "x"), "usage error: no read matches `x`; reads: ");
    EXPECT_EQ(choose(empty, std::nullopt), "usage error: the plate has no reads");
}

TEST(ReadChoice, Defaults) {
    AssayPlate k;
    k.reads = {read(1, "single"), read(2, "rate", true), read(3, "kinetic")};
    k.values = {value(1, 0, 5), value(2, 0, 0), value(2, 0, 10), value(3, 0, 0), value(3, 0, 10)};
    EXPECT_EQ(choose(k, std::nullopt, Analysis::Kinetics), "3");
    k.values.resize(3);
    EXPECT_EQ(choose(k, std::nullopt, Analysis::Growth),
              "2 | read 2 (`rate`) holds values the vendor software calculated");

    AssayPlate w;
    w.reads = {read(1, "ratio", true), read(2, "measured")};
    EXPECT_EQ(choose(w, std::nullopt), "2");
    w.reads[1].calculated = true;
    EXPECT_EQ(choose(w, std::nullopt),
              "1 | read 1 (`ratio`) holds values the vendor software calculated");
    EXPECT_EQ(data::read_list(w.reads), "1 `ratio` (calculated), 2 `measured` (calculated)");
}

std::string wavelength(const AssayPlate& plate, std::optional<double> nm) {
    AssayRequest r;
    r.wavelength_nm = nm;
    auto c = data::choose_wavelength(plate, plate.reads[0], r);
    if (!c) return core::error::display_error(c.error());
    return c->wavelength_nm ? std::to_string(*c->wavelength_nm) + " | " + c->note.value_or("")
                            : "all";
}

TEST(ReadChoice, Wavelengths) {
    AssayPlate spectrum;
    spectrum.reads = {read(1, "scan")};
    for (int i = 0; i < 9; ++i)
        spectrum.values.push_back(value(1, 0, std::nullopt, 400 + 10 * i + (i == 8 ? 0.5 : 0)));
    EXPECT_EQ(wavelength(spectrum, std::nullopt),
              "usage error: read 1 (`scan`) is a spectrum (9 wavelengths: 400, 410, 420, 430, "
              "440, 450, 460, 470, …); choose one with --wavelength-nm NM");
    EXPECT_EQ(wavelength(spectrum, 480.4), "480.500000 | values at 480.5 nm");

    AssayPlate two;
    two.reads = {read(1, "abs")};
    two.values = {value(1, 0, std::nullopt, 450), value(1, 0, std::nullopt, 451)};
    EXPECT_EQ(wavelength(two, 450.4), "450.000000 | values at 450 nm");
    EXPECT_EQ(wavelength(two, 450.5), "450.000000 | values at 450 nm");

    // Different wells at different single wavelengths are no spectrum.
    AssayPlate wells;
    wells.reads = {read(1, "abs")};
    wells.values = {value(1, 0, std::nullopt, 450), value(1, 1, std::nullopt, 600)};
    EXPECT_EQ(wavelength(wells, std::nullopt), "all");
    AssayPlate one;
    one.reads = {read(1, "abs")};
    one.values = {value(1, 0, std::nullopt, 450)};
    EXPECT_EQ(wavelength(one, 449.4),
              "usage error: read 1 has no values at 449.4 nm (wavelengths: 450)");
    AssayPlate none;
    none.reads = {read(1, "abs")};
    none.values = {value(1, 0, std::nullopt)};
    EXPECT_EQ(wavelength(none, 450), "usage error: read 1 has no values at 450 nm (wavelengths: )");

    EXPECT_TRUE(data::wavelength_filter(450, 450.0000000001));
    EXPECT_FALSE(data::wavelength_filter(450, 450.1));
    EXPECT_FALSE(data::wavelength_filter(450, std::nullopt));
    EXPECT_TRUE(data::wavelength_filter(std::nullopt, std::nullopt));
}

} // namespace
} // namespace tarnwhistle::assay
