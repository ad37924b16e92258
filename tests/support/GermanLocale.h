#pragma once
// A locale whose decimal separator is a comma, for the tests of what the program does in one:
// de_DE.UTF-8 as installed, or compiled from the C library's locale sources with localedef on
// machines that have none installed, where LOCPATH then points the library at it.
#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace velq::testing {

inline constexpr const char* kGermanLocale = "de_DE.UTF-8";

// Whether setlocale could load the German locale now (with the LOCPATH of this process), without
// changing the locale of the process.
inline bool GermanLocaleLoads()
{
    const locale_t german = newlocale(LC_ALL_MASK, kGermanLocale, locale_t{});
    if (german == locale_t{})
        return false;
    freelocale(german);
    return true;
}

// The folder that holds the compiled German locale, compiled at most once per process; empty when
// localedef failed. Test programs run side by side, so each compiles into a folder of its own and
// moves it into place in one step: a folder in place is always complete.
inline const std::string& CompiledGermanLocaleFolder()
{
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        const fs::path target = fs::temp_directory_path() / "velq-locales";
        if (fs::exists(target / kGermanLocale / "LC_NUMERIC"))
            return target.string();
        std::string staging = (fs::temp_directory_path() / "velq-locales-XXXXXX").string();
        if (!mkdtemp(staging.data()))
            return std::string();
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + staging + "/" + kGermanLocale + "' >/dev/null 2>&1";
        std::error_code ignored;
        if (std::system(command.c_str()) != 0) {
            fs::remove_all(staging, ignored);
            return std::string();
        }
        fs::rename(staging, target, ignored); // fails when another program was first: then use its folder
        fs::remove_all(staging, ignored);
        return fs::exists(target / kGermanLocale / "LC_NUMERIC") ? target.string() : std::string();
    }();
    return folder;
}

// Makes the German locale loadable by this process: when it is not installed, compiles it and sets
// LOCPATH. Returns whether it loads.
inline bool CompileGermanLocale()
{
    if (GermanLocaleLoads())
        return true;
    const std::string& folder = CompiledGermanLocaleFolder();
    if (folder.empty())
        return false;
    setenv("LOCPATH", folder.c_str(), 1);
    return GermanLocaleLoads();
}

// The variable assignments that start a program from a shell in the German locale
// ("LC_ALL=de_DE.UTF-8", with LOCPATH for a compiled locale); nothing when there is no such locale.
inline std::optional<std::string> GermanLocaleEnvironment()
{
    if (!CompileGermanLocale())
        return std::nullopt;
    std::string assignments = std::string("LC_ALL=") + kGermanLocale;
    if (const char* path = std::getenv("LOCPATH"); path != nullptr && *path != '\0')
        assignments += std::string(" LOCPATH='") + path + "'";
    return assignments;
}

} // namespace velq::testing
