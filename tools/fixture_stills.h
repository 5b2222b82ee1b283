// Still pictures of known colour for the fixtures: colour bars and a smooth scene, written as
// SDR BT.601 or BT.709, full range, or HDR (HLG, PQ) made from the SDR picture with its white
// at the HDR reference white, so that a correct conversion to SDR gives that picture back.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace corvina::fixtures {

enum class Look { Pattern, Bars, Scene };
enum class Light { Untagged, Bt709, FullRange, Hlg, Pq };

// Draws `look` into f (8- to 16-bit planar YUV) in the numbers `light` describes.
void DrawStill(AVFrame* f, Look look, Light light);
// Tells the encoder what the pictures' numbers mean.
void TagColour(AVCodecContext* ctx, Light light);

} // namespace corvina::fixtures
