// A look at an MP4/QuickTime file's edit lists before the demuxer reads them. The demuxer
// turns each entry into index entries of its own, so a crafted list of a million entries
// makes an index of gigabytes before the first packet (and a run that never ends). Real
// recordings hold a handful of entries.
#pragma once

#include <cstdint>
#include <string>

namespace corvina::engine {

// More entries than this in one track's edit list mark a damaged or crafted file.
inline constexpr int64_t kMaxEditListEntries = 10000;

// The largest entry count of any track's edit list in the file at `path`; 0 for a file with
// none, or that is not built of boxes as these files are.
int64_t LongestEditList(const std::string& path);

// The reason a file is refused for its edit list, or empty when it is not.
std::string EditListRefusal(const std::string& path);

} // namespace corvina::engine
