// Which of a file's streams the outputs may take: a cover picture or thumbnail stored as a
// video stream is one still, never the video; a stream the libraries cannot decode gives way
// to the next one of its kind that they can.
#pragma once

#include <optional>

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

// Whether a stream yields anything in its first second: tried on a second opening of the file
// (`opened` keeps its place), reading a few megabytes at most, with a decoder made from the
// opened file's description of it. nullopt when that cannot be told (the file does not open
// again, or the stream has no packet in what was read). A stream that opens but whose packets
// all fail to decode (a damaged track) is no source, though its codec is known.
std::optional<bool> DecodesAtStart(const AVFormatContext& opened, int streamIndex);

// The program a conversion decodes, as an index into the file's programs, in a file of
// several (a broadcast recording of a few services, each its own picture and sound): the one
// whose id was asked for (`programId`, 0 for none), else the first that holds a picture that
// decodes, else the first that holds sound. -1 for a file of one program or none, or when no
// program fits: every stream then counts.
int DecodedProgram(const AVFormatContext& ctx, int programId);

// Whether stream `index` belongs to the decoded program (any stream when there is none).
bool InProgram(const AVFormatContext& ctx, int program, unsigned index);

// The file's playing length in AV_TIME_BASE units (AV_NOPTS_VALUE when unknown): the
// container's duration, less the first timestamp where the container states its end time as
// its duration (a Matroska file written from a late start, e.g. a recording whose time starts
// at 3 hours, says 3 hours and 6 seconds for 6 seconds of playing). With a decoded program,
// the span of that program's streams, where they state it: the container's covers them all.
int64_t PlayingDuration(const AVFormatContext& ctx, int program = -1);

} // namespace corvina::engine
