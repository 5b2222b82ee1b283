#include "hosting/TranscodeEngine.h"

#include "binding/Binding.h"

namespace corvina::hosting {

std::string ProgramFolder() {
    return binding::ProgramFolder();
}

bool BindLibraries(const std::string& folder, std::string& error) {
    if (binding::LoadAll(folder, true))
        return true;
    error = binding::LoaderErrorText();
    return false;
}

std::vector<LibraryVersion> BoundLibraryVersions() {
    std::vector<LibraryVersion> versions;
    for (binding::LibraryId id : binding::kBindingOrder)
        versions.push_back(
            {binding::LibraryDisplayName(id), binding::GetLibrary(id).RuntimeVersion()});
    return versions;
}

} // namespace corvina::hosting
