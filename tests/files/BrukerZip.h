#pragma once
// Zip archives of hand-made Bruker experiments (BrukerFixtures.h), written by libzip: for the test
// programs that link it.
#include <stdexcept>
#include <string>
#include <zip.h>

#include "BrukerFixtures.h"

namespace velq::testing {

// A zip archive with the given entries, written by libzip (stored or deflated by its default).
inline void WriteZip(const std::string& path, const ExperimentFiles& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + path);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace velq::testing
