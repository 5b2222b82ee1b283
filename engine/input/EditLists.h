// A look at an MP4/QuickTime file's tracks and edit lists before the demuxer reads them. The
// demuxer turns each entry into index entries of its own, so a crafted list of a million entries
// makes an index of gigabytes before the first packet (and a run that never ends). Real
// recordings hold a handful of entries.
#pragma once

#include <cstdint>
#include <string>

namespace corvina::engine {

// More entries than this in one track's edit list mark a damaged or crafted file.
inline constexpr int64_t kMaxEditListEntries = 10000;

// The libraries' own bound on the streams of a file: beyond it the demuxer fails for want of
// memory, which would be the wrong reason.
inline constexpr int64_t kMaxTracks = 1000;

// What the boxes of the file at `path` hold: the largest entry count of any track's edit
// list and the number of tracks; zeros for a file that is not built of boxes as these are.
struct BoxFacts {
    int64_t LongestEditList = 0;
    int64_t Tracks = 0;
};
BoxFacts ReadBoxFacts(const std::string& path);

// The reason a file is refused for its tracks or its edit list, or empty when it is not.
std::string StructureRefusal(const std::string& path);

} // namespace corvina::engine
