// A decoded picture on its way along one output's video path, with what the stages read of
// its source.
#pragma once

#include "binding/Handles.h"
#include "engine/options/EngineSettings.h"

#include <cmath>
#include <cstdint>

namespace corvina::engine {

struct VideoItem {
    AVFrame* Decoded = nullptr; // upright and hooked; every output reads it, none changes it
    double Time = 0;            // seconds: the output's sync input when the picture came
    double Seconds = 0;         // how long it shows
    float SourceQuality = 0;    // the decoder's quality of it
    int64_t Count = 1;          // how often the encoder writes it: dropped, once, duplicated
    bool Convert = false;       // scaled, or its format or colour converted, on the way
    AVFrame* Picture = nullptr; // the output's own reference to it, then the picture to code
    ff::FramePtr Owned;         // that reference, where a stage thread keeps it
};

// What the encoder reads besides the pixels.
struct PictureFacts {
    int TopFieldFirst = 0, Quality = 0, PictType = 0;
};

// `codingQuality`: the output's fixed quality, used unless pictures keep their source's.
inline PictureFacts FactsOf(const EngineSettings& s, const AVCodecContext& enc, float codingQuality,
                            const VideoItem& item) {
    const AVFrame* picture = item.Decoded;
    PictureFacts facts;
    facts.TopFieldFirst = picture->top_field_first;
    if ((enc.flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) &&
        s.TopFieldFirst != -1)
        facts.TopFieldFirst = s.TopFieldFirst;
    facts.Quality =
        static_cast<int>(std::lrint(s.SameQuality ? item.SourceQuality : codingQuality));
    facts.PictType = s.MeThreshold == 0 ? AV_PICTURE_TYPE_NONE : picture->pict_type;
    return facts;
}

} // namespace corvina::engine
