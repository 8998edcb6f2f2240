#pragma once
// Builds small .raw files for tests: the full header chain of a chosen file version, a scan
// index, per-scan or template scan events, per-scan parameter records (charge state and
// monoisotopic m/z) and the three packet kinds.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwhistle::thermo::testing {

struct ByteWriter {
    std::vector<std::uint8_t> out;
    std::size_t size() const { return out.size(); }
    template <class T> void put(T v) {
        std::uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        out.insert(out.end(), b, b + sizeof v);
    }
    void u8(std::uint8_t v) { put(v); }
    void u16(std::uint16_t v) { put(v); }
    void u32(std::uint32_t v) { put(v); }
    void u64(std::uint64_t v) { put(v); }
    void f32(float v) { put(v); }
    void f64(double v) { put(v); }
    void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
    void fixed_text(const std::string& ascii, std::size_t bytes) {
        std::size_t written = 0;
        for (char c : ascii) {
            if (written + 2 > bytes) break;
            u16(static_cast<std::uint8_t>(c));
            written += 2;
        }
        zeros(bytes - written);
    }
    void text(const std::string& ascii) {
        u32(static_cast<std::uint32_t>(ascii.size()));
        for (char c : ascii)
            u16(static_cast<std::uint8_t>(c));
    }
    void pad_to(std::size_t at) {
        if (out.size() < at) zeros(at - out.size());
    }
    void set_u32(std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
    void set_u64(std::size_t at, std::uint64_t v) { std::memcpy(out.data() + at, &v, 8); }
    void append(const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
};

struct ProfileSpec {
    double base = 0, step = 0;
    std::uint32_t bin_count = 0;
    std::vector<std::pair<std::uint32_t, std::vector<float>>> chunks; // first bin, intensities
};

struct ScanSpec {
    std::uint8_t ms_order = 1;
    std::uint8_t polarity = 1;
    std::uint8_t scan_data = 0; // 0 centroid, 1 profile
    std::uint8_t analyzer = 4;  // FTMS
    std::uint8_t scan_type = 0;
    double rt_min = 0;
    std::vector<double> precursors; // one CID reaction each, energy 35, width 2
    std::pair<double, double> range{100.0, 1000.0};
    std::vector<std::pair<float, float>> centroids;
    std::vector<std::uint32_t> flag_words;
    std::optional<ProfileSpec> profile;
    std::vector<double> coefficients;
    std::uint32_t packet_type = 0; // 15 peak list, 24 window records, else standard
    std::int32_t charge = 0;
    double monoisotopic = 0;
    std::uint16_t segment = 0, event = 0;
};

struct FileSpec {
    std::uint32_t version = 66;
    std::uint32_t first_scan = 1;
    std::vector<ScanSpec> scans;
    bool events_from_method_table = false; // templates keyed by (segment, event) of each scan
    std::string sample_name = "QC sample";
    std::string model = "Orbitrap Exploris 480";
};

inline std::size_t preamble_size(std::uint32_t v) {
    return v < 57 ? 41 : v < 62 ? 80 : v == 62 ? 120 : v < 66 ? 128 : 136;
}

inline void write_event(ByteWriter& w, std::uint32_t v, const ScanSpec& s) {
    std::vector<std::uint8_t> pre(preamble_size(v), 0);
    pre[4] = s.polarity;
    pre[5] = s.scan_data;
    pre[6] = s.ms_order;
    pre[7] = s.scan_type;
    pre[8] = 1;  // no source fragmentation
    pre[9] = 2;  // no ion-trap rate
    pre[11] = 3; // ESI
    pre[28] = 255;
    pre[30] = 255;
    pre[40] = s.analyzer;
    if (pre.size() > 42) pre[42] = 1;
    if (pre.size() > 122) pre[120] = 0, pre[122] = 1;
    w.out.insert(w.out.end(), pre.begin(), pre.end());
    w.u32(static_cast<std::uint32_t>(s.precursors.size()));
    for (double p : s.precursors) {
        w.f64(p);
        w.f64(2.0);
        w.f64(35.0);
        w.u32(1);
        w.u32(0);
        if (v >= 66) w.zeros(24);
    }
    w.u32(1);
    w.f64(s.range.first);
    w.f64(s.range.second);
    w.u32(static_cast<std::uint32_t>(s.coefficients.size()));
    for (double c : s.coefficients)
        w.f64(c);
    w.u32(0); // trailing values
    w.u32(0); // trailing code
    if (v >= 66) w.text("");
}

inline std::vector<std::uint8_t> standard_packet(const ScanSpec& s) {
    ByteWriter body;
    std::uint32_t profile_words = 0;
    if (s.profile) {
        ByteWriter p;
        p.f64(s.profile->base);
        p.f64(s.profile->step);
        p.u32(static_cast<std::uint32_t>(s.profile->chunks.size()));
        p.u32(s.profile->bin_count);
        for (const auto& [first, values] : s.profile->chunks) {
            p.u32(first);
            p.u32(static_cast<std::uint32_t>(values.size()));
            for (float x : values)
                p.f32(x);
        }
        profile_words = static_cast<std::uint32_t>(p.size() / 4);
        body.append(p.out);
    }
    std::uint32_t centroid_words = 0;
    if (!s.centroids.empty()) {
        body.u32(static_cast<std::uint32_t>(s.centroids.size()));
        for (auto [mz, i] : s.centroids) {
            body.f32(mz);
            body.f32(i);
        }
        centroid_words = 1 + 2 * static_cast<std::uint32_t>(s.centroids.size());
    }
    for (auto f : s.flag_words)
        body.u32(f);
    ByteWriter w;
    w.u32(1);
    w.u32(profile_words);
    w.u32(centroid_words);
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(s.flag_words.size()));
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.f32(static_cast<float>(s.range.first));
    w.f32(static_cast<float>(s.range.second));
    w.append(body.out);
    return w.out;
}

// The peak-list record of one (m/z, intensity) pair with exponent 0.
inline void peak_list_record(ByteWriter& w, double mz, std::uint32_t intensity) {
    w.u8(0);
    w.u8(static_cast<std::uint8_t>(intensity));
    w.u8(static_cast<std::uint8_t>(intensity >> 8));
    w.u8(static_cast<std::uint8_t>(intensity >> 16));
    const auto whole = static_cast<std::uint16_t>(mz);
    w.u16(whole);
    w.u16(static_cast<std::uint16_t>((mz - whole) * 65536.0));
}

inline std::vector<std::uint8_t> build_raw(const FileSpec& spec) {
    const auto v = spec.version;
    const bool wide = v >= 64;
    ByteWriter w;
    const std::uint8_t sig[18] = {0x01, 0xA1, 'F', 0,   'i', 0,   'n', 0,   'n',
                                  0,    'i',  0,   'g', 0,   'a', 0,   'n', 0};
    w.out.assign(sig, sig + 18);
    w.zeros(2 + 16);
    w.u32(v);
    for (int stamp = 0; stamp < 2; ++stamp) {
        w.u64(stamp == 0 ? 133000000000000000ull : 0);
        w.fixed_text(stamp == 0 ? "operator" : "", 50);
        w.fixed_text("", 50);
        w.u32(0);
    }
    w.u32(0);
    w.zeros(60);
    w.fixed_text("", 1028);
    // Sequence row.
    w.u32(0);
    w.u32(1);
    w.u32(0);
    w.fixed_text("A1", 12);
    for (int i = 0; i < 5; ++i)
        w.f64(0.0);
    const int texts = v >= 60 ? 31 : v >= 57 ? 16 : 13;
    for (int i = 0; i < texts; ++i) {
        w.text(i == 1 ? spec.sample_name : "");
        if (i == 15 && v >= 57) w.u32(0);
    }
    // Sequence tail.
    for (int i = 0; i < 6; ++i)
        w.u32(0);
    w.text("");
    // Info block with one controller entry (the mass spectrometer).
    const auto p = w.size();
    w.zeros(wide ? (v == 64 ? 1840 : 1856) : 804);
    w.set_u32(p + 28, 1);
    for (int i = 0; i < 5; ++i)
        w.text("");
    w.text("ACQ-PC");
    const std::size_t rh = w.size();
    if (wide) {
        w.set_u64(p + 808, rh); // data address: no method container
        w.set_u32(p + 816, 0);
        w.set_u64(p + 824, rh);
    } else {
        w.set_u32(p + 24, static_cast<std::uint32_t>(rh));
        w.set_u32(p + 36, 0);
        w.set_u32(p + 44, static_cast<std::uint32_t>(rh));
    }
    const std::size_t rh_size = wide ? 7576 : 7408;
    w.zeros(rh_size);
    // Instrument id and the instrument-log columns (none).
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.text(spec.model);
    w.text(spec.model);
    w.text("SN123");
    w.text("3.1");
    for (int i = 0; i < 4; ++i)
        w.text("");
    w.u32(0);
    const std::size_t instrument_log = w.size();
    const std::size_t error_log = w.size();
    w.u32(0); // lead word
    // Segment/event table: one template per distinct (segment, event) in the scans.
    std::vector<std::pair<std::pair<std::uint16_t, std::uint16_t>, const ScanSpec*>> templates;
    if (spec.events_from_method_table)
        for (const auto& s : spec.scans) {
            bool seen = false;
            for (const auto& t : templates)
                seen = seen || t.first == std::pair{s.segment, s.event};
            if (!seen) templates.push_back({{s.segment, s.event}, &s});
        }
    std::uint16_t segments = 0;
    for (const auto& t : templates)
        segments = std::max<std::uint16_t>(segments, t.first.first + 1);
    w.u32(segments);
    for (std::uint16_t seg = 0; seg < segments; ++seg) {
        std::vector<const ScanSpec*> events;
        for (std::uint16_t ev = 0;; ++ev) {
            const ScanSpec* found = nullptr;
            for (const auto& t : templates)
                if (t.first == std::pair{seg, ev}) found = t.second;
            if (!found) break;
            events.push_back(found);
        }
        w.u32(static_cast<std::uint32_t>(events.size()));
        for (const auto* e : events)
            write_event(w, v, *e);
    }
    // Scan-parameter columns: charge state (i32) and monoisotopic m/z (f64).
    w.u32(2);
    w.u32(8);
    w.u32(0);
    w.text("Charge State:");
    w.u32(11);
    w.u32(0);
    w.text("Monoisotopic M/Z:");
    const std::size_t scan_index = w.size();
    const std::size_t row_size = v < 64 ? 72 : v == 64 ? 80 : 88;
    const std::size_t n = spec.scans.size();
    w.zeros(n * row_size);
    const std::size_t scan_events = w.size();
    w.u32(spec.events_from_method_table ? 0 : static_cast<std::uint32_t>(n));
    if (!spec.events_from_method_table)
        for (const auto& s : spec.scans)
            write_event(w, v, s);
    const std::size_t scan_parameters = w.size();
    for (const auto& s : spec.scans) {
        w.u32(static_cast<std::uint32_t>(s.charge));
        w.f64(s.monoisotopic);
    }
    const std::size_t scan_data = w.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& s = spec.scans[i];
        std::uint64_t offset = w.size() - scan_data;
        std::uint32_t size = 0;
        if (s.packet_type == 15) {
            for (auto [mz, in] : s.centroids)
                peak_list_record(w, mz, static_cast<std::uint32_t>(in));
            size = static_cast<std::uint32_t>(s.centroids.size());
        } else if (s.packet_type == 24) {
            const auto peaks_at = w.size() - scan_data;
            for (auto [mz, in] : s.centroids) {
                w.f32(mz);
                w.f32(in);
            }
            for (std::size_t k = 0; k < s.centroids.size(); ++k)
                w.u8(0);
            offset = w.size() - scan_data;
            w.u32(0);
            w.u32(0);
            w.u32(0);
            w.u64(peaks_at);
            w.u32(0);
            w.u32(0);
            w.u32(0);
            w.zeros(16);
            w.u32(static_cast<std::uint32_t>(s.centroids.size() * 8));
            w.u32(0);
            size = 2;
        } else {
            const auto packet = standard_packet(s);
            w.append(packet);
            size = static_cast<std::uint32_t>(packet.size());
        }
        const auto at = scan_index + i * row_size;
        w.set_u32(at, wide ? 0 : static_cast<std::uint32_t>(offset));
        w.set_u32(at + 4, static_cast<std::uint32_t>(i));
        std::memcpy(w.out.data() + at + 8, &s.event, 2);
        std::memcpy(w.out.data() + at + 10, &s.segment, 2);
        w.set_u32(at + 16, s.packet_type);
        w.set_u32(at + 20, size);
        const double values[6] = {s.rt_min, 1000.0, 500.0, 400.0, s.range.first, s.range.second};
        std::memcpy(w.out.data() + at + 24, values, sizeof values);
        if (wide) w.set_u64(at + 72, offset);
    }
    // Run header fields.
    w.set_u32(rh + 8, spec.first_scan);
    w.set_u32(rh + 12, static_cast<std::uint32_t>(spec.first_scan + n - 1));
    double range[5] = {1000.0, 100.0, 1000.0, 0.0, 1.0};
    std::memcpy(w.out.data() + rh + 48, range, sizeof range);
    w.set_u32(rh + 7376, spec.events_from_method_table ? 0 : static_cast<std::uint32_t>(n));
    w.set_u32(rh + 7380, static_cast<std::uint32_t>(n));
    w.set_u32(rh + 7384, segments);
    w.set_u32(rh + 7404, 4); // mass precision
    if (wide) {
        const std::uint64_t s[6] = {scan_index, scan_data,   instrument_log,
                                    error_log,  scan_events, scan_parameters};
        std::memcpy(w.out.data() + rh + 7408, s, 32);
        std::memcpy(w.out.data() + rh + 7448, s + 4, 16);
        w.set_u64(rh + 7472, rh);
    } else {
        const std::uint32_t s[4] = {
            static_cast<std::uint32_t>(scan_index), static_cast<std::uint32_t>(scan_data),
            static_cast<std::uint32_t>(instrument_log), static_cast<std::uint32_t>(error_log)};
        std::memcpy(w.out.data() + rh + 28, s, 16);
        w.set_u32(rh + 7368, static_cast<std::uint32_t>(scan_events));
        w.set_u32(rh + 7372, static_cast<std::uint32_t>(scan_parameters));
        w.set_u32(rh + 7396, static_cast<std::uint32_t>(rh));
    }
    // The header checksum: Adler-style sums from 0 over the first 10 MiB, its own field zeroed.
    std::uint32_t a = 0, b = 0;
    for (std::size_t i = 0; i < w.out.size() && i < 10485760; ++i) {
        a = (a + w.out[i]) % 65521;
        b = (b + a) % 65521;
    }
    w.set_u32(148, (b << 16) | a);
    return w.out;
}

// A typical run: an MS1 profile scan with centroids, then an MS2 centroid scan with charge 2.
inline FileSpec typical_run(std::uint32_t version) {
    FileSpec spec;
    spec.version = version;
    ScanSpec ms1;
    ms1.scan_data = 1;
    ms1.rt_min = 0.5;
    ms1.centroids = {{300.5f, 1000.0f}, {400.25f, 2000.0f}};
    ms1.profile = ProfileSpec{100.0, 0.5, 1800, {{9, {1.0f, 2.0f, 3.0f}}}};
    ScanSpec ms2;
    ms2.ms_order = 2;
    ms2.rt_min = 0.75;
    ms2.precursors = {445.12};
    ms2.charge = 2;
    ms2.monoisotopic = 444.62;
    ms2.centroids = {{150.0f, 10.0f}, {250.0f, 20.0f}, {350.0f, 30.0f}};
    ms2.event = 1;
    spec.scans = {ms1, ms2};
    return spec;
}

} // namespace tarnwhistle::thermo::testing
