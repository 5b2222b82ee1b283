// What a picture's numbers mean (matrix, range, primaries, transfer) and what an output is
// written as (LightMapper.h maps HDR and wide-gamut pictures to the SDR BT.709 light every
// output carries). Players decode untagged video below 720 lines as BT.601 and from 720 up as
// BT.709, so a picture that changes size across that line must change its matrix too.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace corvina::engine {

struct ColourDescription {
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;

    bool operator==(const ColourDescription&) const = default;
};

// The description a frame or a stream carries. A value the libraries have no name for (a
// damaged or hostile file can carry any byte) counts as unspecified.
ColourDescription ColourOfFrame(const AVFrame& frame);
ColourDescription ColourOfStream(const AVCodecParameters& par);

// `own` with its gaps filled from `stream`, then with what players assume for a picture of
// this height and format: BT.601 below 720 lines, BT.709 from 720 up, limited range for YUV
// (full for the "J" formats), BT.709 transfer.
ColourDescription FillColour(ColourDescription own, const ColourDescription& stream, int height,
                             AVPixelFormat format);

// What an output picture of this height and format is written as: BT.601 below 720 lines,
// BT.709 from 720 up; limited range unless the format is full range; BT.709 transfer; the
// source's primaries unless they are wide gamut or unknown.
ColourDescription OutputColour(const ColourDescription& source, int height, AVPixelFormat format);

// PQ, HLG or BT.2020 primaries: light that must be mapped (LightMapper), not only re-matrixed.
bool NeedsLightMapping(const ColourDescription& source);

// Whether pictures of the source's description must be converted to be the output's.
bool ColourConversionNeeded(const ColourDescription& source, const ColourDescription& output);

// Luma weights (Kr, Kb) of a matrix.
void LumaWeights(AVColorSpace matrix, float& kr, float& kb);

// The scaler's coefficient table for a matrix (SWS_CS_*).
int ScalerColourspace(AVColorSpace matrix);

// A change of Y'CbCr matrix between BT.601 and BT.709 on 8-bit 4:2:0 limited-range pictures,
// done in place at the output's size. The scaler would convert the matrix through RGB at the
// source's size, which costs more than scaling a 1080p picture down; the change is linear in
// Y'CbCr, so it takes a few multiplications a sample here.
class MatrixChange {
public:
    // Whether it applies to a picture in `format` (8-bit 4:2:0) scaled to the output's range
    // (limited) with its own matrix, `from`, to be written as `to`: BT.601 to BT.709 or back.
    static bool Applies(AVPixelFormat format, AVColorSpace from, const ColourDescription& to);
    MatrixChange(AVColorSpace from, AVColorSpace to);
    void Apply(uint8_t* const data[3], const int linesize[3], int width, int height);

private:
    // Q14: luma's change by Cb and Cr; chroma's new Cb and Cr from the old.
    int yb_ = 0, yr_ = 0, bb_ = 0, br_ = 0, rb_ = 0, rr_ = 0;
    std::vector<int> change_;           // luma's change at each chroma sample, with a border (Q14)
    std::vector<int> vertical_, delta_; // one luma row's change: by chroma column, by sample
};

} // namespace corvina::engine
