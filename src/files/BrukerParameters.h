#pragma once
// Bruker's parameter files (acqus, procs and their kin): JCAMP-DX-like text, one parameter a label.
//
//     ##TITLE= Parameter file, TOPSPIN		Version 2.1
//     ##$SI= 32768
//     ##$SF= 400.13
//     ##$AXNUC= <1H>                          a string, between angle brackets
//     ##$AMP= (0..31)                         an array: its values on the lines that follow
//     100 100 100 ...
//     $$ C:\Bruker\TOPSPIN/data/...           a comment, to the end of the line
//     ##END=
//
// Labels keep their case ("SW_p" and "SW" are two parameters). The text may be UTF-8 or, from older
// programs, Latin-1; a UTF-8 byte-order mark is skipped. Every value is kept as text with its line;
// the lookups read the numbers and say which file, line and label is wrong.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velq {

// Far above any parameter file (an acqus is about 10 kB); a larger one is refused before it is read.
inline constexpr std::size_t kMaxBrukerParameterFileBytes = std::size_t{16} << 20;

class BrukerParameters {
public:
    // Throws FileFormatError: a text that does not start with a ##TITLE= label (not a parameter file).
    BrukerParameters(std::string_view content, std::string fileName);

    const std::string& fileName() const { return fileName_; }

    // The value as written after "##$<name>=", with the lines that continue it, blanks collapsed and
    // comments removed; nullopt where the file has no such label.
    std::optional<std::string> Text(std::string_view name) const;
    // A string value without its angle brackets ("<1H>" gives "1H"), else the text as it is.
    std::optional<std::string> String(std::string_view name) const;
    // The value as a finite number: nullopt where the label is missing; FileFormatError naming the
    // file, line and label where it is something else ("'procs' line 57: ##$SF= must be a number, not
    // 'abc'").
    std::optional<double> Number(std::string_view name) const;
    // The value as a whole number in [low, high], with the same errors, and "must be a whole number
    // from <low> to <high>".
    std::optional<long long> Integer(std::string_view name, long long low, long long high) const;
    // Number and Integer for a parameter the reading cannot do without: a missing one is an error too
    // ("'procs': no ##$SI= (the number of points); the parameter file is incomplete").
    double RequiredNumber(std::string_view name, std::string_view meaning) const;
    long long RequiredInteger(std::string_view name, std::string_view meaning, long long low, long long high) const;
    // Throws FileFormatError naming the file, the label's line and its value: "'procs' line 80: ##$SF=
    // is '0'; <what>". For a value of the right form that the reading cannot use.
    [[noreturn]] void Refuse(std::string_view name, const std::string& what) const;

private:
    struct Entry {
        std::string value;
        std::size_t line = 0;
    };
    const Entry* Find(std::string_view name) const;
    [[noreturn]] void Fail(const Entry& entry, std::string_view name, const std::string& what) const;

    std::string fileName_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace velq
