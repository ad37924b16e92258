#pragma once
// The character encodings of the text files a user opens: what editors and spectrometer programs put
// around the text that the readers must see past.
#include <string>
#include <string_view>

namespace velq {

// The UTF-8 encoding of U+FEFF, which Windows editors put in front of a text they save as UTF-8.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The text without one leading UTF-8 byte-order mark: the mark is not part of the first line.
inline std::string_view WithoutByteOrderMark(std::string_view text)
{
    if (text.starts_with(kUtf8ByteOrderMark))
        text.remove_prefix(kUtf8ByteOrderMark.size());
    return text;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

// The text as UTF-8: unchanged when it already is, otherwise read as Latin-1 (ISO 8859-1), in which
// the spectrometer programs of the 1990s and 2000s write their parameter files and titles
// ("Ethanol in D\xf6" for "Ethanol in DÖ").
std::string Utf8FromUtf8OrLatin1(std::string_view text);

} // namespace velq
