#include "hosting/TranscodeEngine.h"

#include "binding/Binding.h"
#include "engine/options/CodecAliases.h"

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

bool EncoderAvailable(const std::string& name) {
    if (!binding::AllLoaded())
        return false;
    const engine::EncoderAlias* alias = engine::FindEncoderAlias(name.c_str());
    if (alias && alias->EngineFallback)
        return true;
    return ff::codec.avcodec_find_encoder_by_name(alias ? alias->EncoderName : name.c_str()) !=
           nullptr;
}

} // namespace corvina::hosting
