#pragma once
// Small FCS files for the gating tests: float list-mode events with the keywords a test asks for.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tarnwhistle::fcs::gating::testing {

struct FcsParam {
    std::string name;
    std::string label{}; // $PnS when not empty
    std::string extra{}; // further keywords of the parameter, "/K/V/" pieces without $Pn
};

// An FCS 3.1 file of little-endian single floats, one row per event.
inline std::string fcs_file(const std::vector<FcsParam>& params,
                            const std::vector<std::vector<float>>& rows,
                            const std::string& extra_keywords = "") {
    std::string data;
    for (const auto& row : rows)
        for (float v : row)
            data.append(reinterpret_cast<const char*>(&v), sizeof v);
    const auto text_for = [&](std::size_t begin) {
        std::string t = fmt::format(
            "/$BYTEORD/1,2,3,4/$DATATYPE/F/$MODE/L/$PAR/{}/$TOT/{}/$BEGINDATA/{:020d}/$ENDDATA/"
            "{:020d}/$NEXTDATA/0/",
            params.size(), rows.size(), begin, begin + data.size() - (data.empty() ? 0 : 1));
        for (std::size_t i = 0; i < params.size(); ++i) {
            t += fmt::format("$P{0}N/{1}/$P{0}B/32/$P{0}R/262144/$P{0}E/0,0/", i + 1,
                             params[i].name);
            if (!params[i].label.empty()) t += fmt::format("$P{}S/{}/", i + 1, params[i].label);
            if (!params[i].extra.empty()) {
                std::string e = params[i].extra;
                for (std::size_t at = e.find("$Pn"); at != std::string::npos;
                     at = e.find("$Pn", at))
                    e.replace(at, 3, fmt::format("$P{}", i + 1));
                t += e;
            }
        }
        return t + extra_keywords;
    };
    const std::size_t begin = 58 + text_for(0).size();
    const std::string text = text_for(begin);
    std::string out =
        fmt::format("FCS3.1    {:8d}{:8d}{:8d}{:8d}{:8d}{:8d}", 58, 57 + text.size(), 0, 0, 0, 0);
    return out + text + data;
}

} // namespace tarnwhistle::fcs::gating::testing
