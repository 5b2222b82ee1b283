// Which of a file's streams the outputs may take: a cover picture or thumbnail stored as a
// video stream is one still, never the video; a stream the libraries cannot decode gives way
// to the next one of its kind that they can.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace corvina::engine {

// Cover art and thumbnails (an "attached picture": one still, not a moving picture).
bool IsAttachedPicture(const AVStream& st);

// Video, audio or subtitles that an output may take: decodable (unless it is only copied)
// and not an attached picture.
bool IsUsableStream(const AVStream& st, bool copied);

// Why a stream is not usable, for the log: "no decoder for it", "cover art".
const char* UnusableReason(const AVStream& st);

} // namespace corvina::engine
