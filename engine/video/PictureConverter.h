// An output's picture made from a cropped source picture: scaled (with the format and colour
// conversion, HDR light mapped to SDR BT.709) and padded into the output's own picture. The
// scale stage owns one, or the encoder thread of an output whose encoder runs beside the
// decoding.
#pragma once

#include "binding/Handles.h"
#include "engine/video/LightMapper.h"
#include "engine/video/PictureOps.h"

#include <memory>
#include <optional>
#include <string>

namespace corvina::engine {

// What a scaler was made for: sizes, formats and the matrices and ranges it converts between.
struct ScalerSetting {
    int SrcWidth = 0, SrcHeight = 0, DstWidth = 0, DstHeight = 0;
    AVPixelFormat SrcFormat = AV_PIX_FMT_NONE, DstFormat = AV_PIX_FMT_NONE;
    ColourDescription From, To;
    bool operator==(const ScalerSetting&) const = default;
};

// How the output's picture is made.
struct ConversionSetting {
    int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;
    PadColor PadColour;
    ColourDescription StreamColour; // the source stream's, its gaps unfilled
    ColourDescription OutColour;    // what the output is written as
    int ScalerFlags = 4;
    bool SplitLightMapping = false; // large pictures mapped in two halves at once
    bool Pads() const { return PadTop || PadBottom || PadLeft || PadRight; }
};

class PictureConverter {
public:
    // The encoder's size and format are read when a picture is made: an encoder that had
    // none at set-up gets its own when it opens.
    PictureConverter(const AVCodecContext& enc, const ConversionSetting& setting)
        : enc_(enc), s_(setting) {}

    // At set-up: the output's picture, and the scaler where the source's size and format are
    // known already (`sourceKnown`) and its light is not mapped. Raises the set-up's texts.
    void Prepare(bool convert, bool sourceKnown, int width, int height, AVPixelFormat format,
                 const ColourDescription& colour);
    // The picture the output encodes: `src` itself, or it scaled and padded into the output's
    // own picture. nullptr with a reason when that fails.
    AVFrame* Convert(AVFrame* src, bool convert, std::string& error);

private:
    // The scaler for pictures of this size, format and colour into the output's size (less
    // the padding) and `dstFormat`, whose colour is the output's.
    void EnsureScaler(int width, int height, AVPixelFormat format, const ColourDescription& colour,
                      AVPixelFormat dstFormat);
    // The source's picture scaled to the output and mapped to SDR BT.709 light into dst.
    bool MapLight(AVFrame* src, const ColourDescription& colour, uint8_t* const dst[4],
                  const int dstLinesize[4], std::string& error);

    const AVCodecContext& enc_;
    const ConversionSetting s_;
    ff::SwsContextPtr scaler_;
    ScalerSetting scalerMadeFor_;        // what scaler_ converts, with its colour details
    std::optional<MatrixChange> matrix_; // the matrix change after scaler_, when it does not
    ff::FramePtr picture_;               // the output's own picture
    // The light mapper, made for the pictures' own description, and the picture it reads.
    std::unique_ptr<LightMapper> lightMap_;
    ColourDescription lightMapFor_;
    ff::FramePtr lightInput_; // scaled in LightMapper::kInputFormat
};

} // namespace corvina::engine
