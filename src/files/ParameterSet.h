#pragma once
// A parameter set: every input of the main window in one small text file, so that a user can keep a
// spectrum's settings, mail them to a colleague and open them again on any desktop.
//
// The file is UTF-8 text, one NAME=TEXT line per input, written with LF line ends:
//
//     VELQ parameter set 1
//     DECIMAL=.
//     FNORM=1.0
//     ...
//     TITLE=AB quartet
//     DensityMatrixSelect=0
//     P12Im=1
//     ...
//
// - The first line names the format and its version and must be exactly "VELQ parameter set 1".
// - NAME is one of the 17 parameters (FNORM ... DIPOLE), the six integer settings (PENSIZE ...
//   YOFFSET), the three plot texts (TITLE, XLABEL, YLABEL), the 20 check boxes (the 16
//   density-matrix components P12Im ... P23Im, DensityMatrixSelect, PrintParams, SpecDump,
//   Normalise; value 0 or 1) or DECIMAL. Each name at most once; a name missing from the file keeps
//   the window's default. Blanks around NAME are ignored.
// - TEXT is everything after the first '=' up to the line end, blanks kept: the field's text exactly
//   as typed, whether or not it is a number. Three characters are escaped so that any text fits on
//   one line: a backslash is written "\\", a line feed "\n", a carriage return "\r"; any other
//   backslash sequence is an error.
// - DECIMAL records the decimal separator ('.' or ',') the texts were typed with. Opened where the
//   locale's separator is the other one, the parameter texts that are numbers with the recorded
//   separator get the locale's separator instead, so "1,5" saved on a German desktop opens as "1.5"
//   on an English one and gives the same spectrum. Other texts stay as typed.
// - Lines starting with '#' and blank lines are ignored; a CR before the LF is accepted.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

inline constexpr std::string_view kParameterSetFirstLine = "VELQ parameter set 1";
inline constexpr int kParameterSetVersion = 1;
// Far above any set a user types; a larger file is refused before it is read.
inline constexpr std::size_t kMaxParameterSetBytes = 1 << 20;

struct ParameterSet {
    // The 17 parameter texts and the six setting texts.
    FieldTexts texts = DefaultFieldTexts('.');
    // TITLE, XLABEL, YLABEL as the three text fields show them, indexed by PlotTextId.
    std::array<std::string, 3> plotTexts = {kPlotTextTable[0].defaultText, kPlotTextTable[1].defaultText,
                                            kPlotTextTable[2].defaultText};
    CheckBoxStates boxes;
    // The separator the parameter texts are typed with: written as DECIMAL; after reading, the
    // reader's separator, to which the number texts have been converted.
    char decimalSeparator = '.';
    // After reading, the line each parameter and setting text came from; 0 for a default.
    std::array<std::size_t, kParameterCount> parameterLines{};
    std::array<std::size_t, kSettingCount> settingLines{};
};

// The main window's inputs at program start, with the parameter texts in decimalSeparator.
ParameterSet DefaultParameterSet(char decimalSeparator);

// The file's text. Throws std::invalid_argument when decimalSeparator is neither '.' nor ','.
std::string ParameterSetText(const ParameterSet& set);

// Reads a set from the file's text; fileName is for the messages only. Starts from
// DefaultParameterSet(localeSeparator) and converts the number texts to localeSeparator. Throws
// FileFormatError naming the file, the line and the fault: a first line that is not ours, a newer
// format version, a line without '=', an unknown name, a name given twice, a box value that is not
// 0 or 1, a DECIMAL that is not '.' or ',', an unknown escape. Nothing is returned on an error.
ParameterSet ParseParameterSet(std::string_view content, const std::string& fileName, char localeSeparator);

// ReadRegularFile (at most kMaxParameterSetBytes) and ParseParameterSet: throws FileAccessError or
// FileFormatError.
ParameterSet ReadParameterSet(const std::string& path, char localeSeparator);

// Throws FileFormatError naming the file, the line, the field and the fault when a parameter or
// setting text of a set that was read is one Calculate would refuse: "'a.velq' line 3: AJB: '2,5x'
// is not a valid floating point value". The format keeps any text, so that a set can be mended by
// hand; a program that takes a set to compute with checks it with this.
void CheckParameterSetNumbers(const ParameterSet& set, const std::string& fileName);

// ParameterSetText written with WriteFileAtomically: throws FileAccessError.
void WriteParameterSet(const std::string& path, const ParameterSet& set);

} // namespace velq
