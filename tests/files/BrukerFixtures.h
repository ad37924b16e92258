#pragma once
// Small Bruker experiments written by hand for the reader's tests: a procs with the labels the reader
// uses, the 1r's bytes in either order, and whole experiment folders (BrukerZip.h zips them).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velq::testing {

// A procs with SI=4, SF=400 MHz, OFFSET=10 ppm, SW_p=800 Hz, little-endian 32-bit integers: the
// points lie at 4000, 3800, 3600 and 3400 Hz (10, 9.5, 9 and 8.5 ppm). A replacement with an empty
// value leaves the label out.
inline std::string ProcsText(const std::map<std::string, std::string>& replaced = {})
{
    std::map<std::string, std::string> labels = {{"SI", "4"},      {"SF", "400"},    {"OFFSET", "10"}, {"SW_p", "800"},
                                                 {"BYTORDP", "0"}, {"DTYPP", "0"},   {"NC_proc", "0"}, {"STSI", "4"},
                                                 {"STSR", "0"},    {"AXNUC", "<1H>"}};
    for (const auto& [label, value] : replaced)
        labels[label] = value;
    std::string text = "##TITLE= Parameter file, TOPSPIN\t\tVersion 2.1\n##JCAMPDX= 5.0\n"
                       "##DATATYPE= Parameter Values\n$$ written by hand\n";
    for (const auto& [label, value] : labels)
        if (!value.empty())
            text += "##$" + label + "= " + value + "\n";
    return text + "##END=\n";
}

inline std::string AcqusText(const std::string& te = "298.5", const std::string& nucleus = "<1H>")
{
    return "##TITLE= Parameter file, TOPSPIN\n##$BF1= 400.13\n##$NUC1= " + nucleus +
           "\n##$SFO1= 400.1318\n##$TE= " + te + "\n##END=\n";
}

template <typename T> std::string StoredBytes(const std::vector<T>& values, bool bigEndian)
{
    std::string bytes;
    for (const T value : values) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if (bigEndian != (std::endian::native == std::endian::big))
            std::reverse(raw, raw + sizeof(T));
        bytes.append(raw, sizeof(T));
    }
    return bytes;
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The files of an experiment folder by their paths inside it ("acqus", "pdata/1/1r").
using ExperimentFiles = std::map<std::string, std::string>;

inline ExperimentFiles ProcessedExperiment()
{
    return {{"acqus", AcqusText()},
            {"fid", std::string(64, '\0')},
            {"pdata/1/procs", ProcsText()},
            {"pdata/1/1r", StoredBytes<std::int32_t>({1, -2, 3, 4}, false)},
            {"pdata/1/title", "hand made\n"}};
}

inline void WriteExperiment(const std::string& folder, const ExperimentFiles& files)
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : files)
        WriteFile(folder + "/" + name, content);
}

} // namespace velq::testing
