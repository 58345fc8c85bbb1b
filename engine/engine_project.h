#pragma once

// What a host starts the engine with: the one description both hosts build and the engine reads.

#include "vellum_engine_api.h"

#include <string>
#include <vector>

struct EngineProject {
    // Paths in the system's own form (UTF-16 on Windows, UTF-8 elsewhere); relative ones are
    // resolved against the program's folder.
    std::basic_string<VellumPathChar> assetsPath;
    std::basic_string<VellumPathChar> icuDataPath;
    std::basic_string<VellumPathChar> aotLibraryPath; // the application library
    std::string entryName;                            // empty: the library's default entry, "main"
    std::vector<std::string> entryArguments;          // UTF-8
};
