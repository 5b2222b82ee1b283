// Containers that start every stream at the file's start: they keep no start time per
// stream, so a stream that begins later than the others has to be filled to the start.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cstring>

namespace corvina::engine {

inline constexpr std::array<const char*, 3> kStreamsStartTogether{{
    "avi", // sound chunks carry no time: they play from the start
    "rm",
    "swf", // sound is one continuous stream beside the frames
}};

inline bool StreamsStartTogether(const AVOutputFormat* format) {
    if (!format || !format->name)
        return false;
    for (const char* name : kStreamsStartTogether)
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

} // namespace corvina::engine
