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
// - Lines starting with '#' and blank lines are ignored; a CR before the LF is accepted, and so is a
//   UTF-8 byte-order mark in front of the first line.
#include <array>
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
    // After reading, the line of the file each parameter and setting text came from; 0 for a text the
    // file did not give (it keeps its default).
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

// A set may hold any text (a field keeps what was typed), so a text that is not a number shows only
// when a Calculate reads it, far from the file. This reads each parameter and setting text the file
// gave, as Calculate will (ParseReal and the stored double for the 17 parameters, ParseInteger for the
// six settings, in that order), where `used` still holds it: a text given again on a command line is
// not the file's. The first that fails throws FileFormatError naming the file, the line, the name and
// the text: "'set.velq' line 4: AJB: '1e400': Floating point overflow". A text with control characters
// (a NUL) is quoted with them shown as '?', so the message is whole.
void CheckParameterSetValues(const ParameterSet& set, const FieldTexts& used, const std::string& fileName);

// ReadRegularFile (at most kMaxParameterSetBytes) and ParseParameterSet: throws FileAccessError or
// FileFormatError.
ParameterSet ReadParameterSet(const std::string& path, char localeSeparator);

// ParameterSetText written with WriteFileAtomically: throws FileAccessError.
void WriteParameterSet(const std::string& path, const ParameterSet& set);

} // namespace velq
