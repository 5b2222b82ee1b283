// Where the job builder writes its wrapper scripts. Each process has a folder of its own,
// made with mkdtemp under the per-user temporary folder ($XDG_RUNTIME_DIR, else
// <temp>/corvina-<uid>, made 0700 and refused when it is a symlink or someone else's) in its
// subfolder "$$7777a/", so that processes converting at once never read each other's
// scripts. The folder is removed at exit; one left by a killed process is swept by the next
// process that makes its own.
#pragma once

#include <string>

namespace corvina::app {

// This process's script folder, with its final '/', made the first time it is asked for.
// Empty with `error` set when it cannot be made.
std::string ProcessScriptFolder(std::string& error);

// Creates the folder and its missing parents (for a folder chosen by the caller). Errors
// are ignored here: writing the script reports them.
void EnsureScriptFolder(const std::string& folder);

// Writes `text` into a new file "<stem>.avs", "<stem>-1.avs", ... of `folder`, created
// exclusively, so an existing file is never written over. The path written, or empty with
// `error` set.
std::string CreateScriptFile(const std::string& folder, const std::string& stem,
                             const std::string& text, std::string& error);

// Removes the script folders in `base` whose process is gone (their lock is free).
void RemoveStaleScriptFolders(const std::string& base);

} // namespace corvina::app
