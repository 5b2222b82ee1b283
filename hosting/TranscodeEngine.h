// The engine component as the rest of the program includes it (EngineComponent.h), and the
// library facts the front ends show without a component.
#pragma once

#include "hosting/EngineComponent.h"

#include <string>
#include <vector>

namespace corvina::hosting {

// The folder of the running program, with a trailing separator.
std::string ProgramFolder();

// One bound library as --version lists it.
struct LibraryVersion {
    std::string Name;
    std::string Version;
};
// Binds the libraries (from `folder` first) without a component; false with the loader's
// text in `error`.
bool BindLibraries(const std::string& folder, std::string& error);
// The bound libraries in binding order with their run-time versions.
std::vector<LibraryVersion> BoundLibraryVersions();

// Whether the bound libraries (or the engine itself) have the encoder of this name, as a job
// would name it; false while the libraries are not bound.
bool EncoderAvailable(const std::string& name);

} // namespace corvina::hosting
