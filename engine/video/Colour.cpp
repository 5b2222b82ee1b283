#include "engine/video/Colour.h"

#include "binding/Binding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace corvina::engine {

namespace {

constexpr int kHdLines = 720;

bool Known(AVColorSpace v) {
    return v != AVCOL_SPC_UNSPECIFIED && v != AVCOL_SPC_RESERVED && v >= 0 && v < AVCOL_SPC_NB;
}
bool Known(AVColorRange v) {
    return v == AVCOL_RANGE_MPEG || v == AVCOL_RANGE_JPEG;
}
bool Known(AVColorPrimaries v) {
    return v != AVCOL_PRI_UNSPECIFIED && v != AVCOL_PRI_RESERVED && v != AVCOL_PRI_RESERVED0 &&
           v > 0 && v < AVCOL_PRI_NB;
}
bool Known(AVColorTransferCharacteristic v) {
    return v != AVCOL_TRC_UNSPECIFIED && v != AVCOL_TRC_RESERVED && v != AVCOL_TRC_RESERVED0 &&
           v > 0 && v < AVCOL_TRC_NB;
}

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = ff::util.av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

bool IsFullRangeFormat(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return IsRgb(format);
    }
}

} // namespace

namespace {

// The field as the number it holds: read as its enum type, a value outside the enum's range
// would already be undefined.
template <class E> E Checked(const E& field, int end, E unspecified) {
    static_assert(sizeof(E) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value >= 0 && value < end ? static_cast<E>(value) : unspecified;
}

ColourDescription Described(const AVColorSpace& matrix, const AVColorRange& range,
                            const AVColorPrimaries& primaries,
                            const AVColorTransferCharacteristic& transfer) {
    return ColourDescription{Checked(matrix, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
                             Checked(range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED),
                             Checked(primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED),
                             Checked(transfer, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED)};
}

} // namespace

ColourDescription ColourOfFrame(const AVFrame& frame) {
    return Described(frame.colorspace, frame.color_range, frame.color_primaries, frame.color_trc);
}

ColourDescription ColourOfStream(const AVCodecParameters& par) {
    return Described(par.color_space, par.color_range, par.color_primaries, par.color_trc);
}

ColourDescription FillColour(ColourDescription own, const ColourDescription& stream, int height,
                             AVPixelFormat format) {
    const bool hd = height >= kHdLines;
    if (!Known(own.Matrix))
        own.Matrix = Known(stream.Matrix) ? stream.Matrix
                     : IsRgb(format)      ? AVCOL_SPC_RGB
                     : hd                 ? AVCOL_SPC_BT709
                                          : AVCOL_SPC_SMPTE170M;
    if (!Known(own.Range))
        own.Range = IsFullRangeFormat(format) ? AVCOL_RANGE_JPEG
                    : Known(stream.Range)     ? stream.Range
                                              : AVCOL_RANGE_MPEG;
    if (!Known(own.Primaries))
        own.Primaries = Known(stream.Primaries) ? stream.Primaries
                        : hd                    ? AVCOL_PRI_BT709
                                                : AVCOL_PRI_SMPTE170M;
    if (!Known(own.Transfer))
        own.Transfer = Known(stream.Transfer) ? stream.Transfer : AVCOL_TRC_BT709;
    return own;
}

ColourDescription OutputColour(const ColourDescription& source, int height, AVPixelFormat format) {
    const bool hd = height >= kHdLines;
    ColourDescription out;
    out.Matrix = IsRgb(format) ? AVCOL_SPC_RGB : hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    out.Range = IsFullRangeFormat(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (source.Primaries == AVCOL_PRI_BT2020)
        out.Primaries = AVCOL_PRI_BT709; // mapped into BT.709's gamut
    else if (Known(source.Primaries))
        out.Primaries = source.Primaries;
    else
        out.Primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    out.Transfer = AVCOL_TRC_BT709;
    return out;
}

bool NeedsLightMapping(const ColourDescription& source) {
    return source.Transfer == AVCOL_TRC_SMPTE2084 || source.Transfer == AVCOL_TRC_ARIB_STD_B67 ||
           source.Primaries == AVCOL_PRI_BT2020;
}

bool ColourConversionNeeded(const ColourDescription& source, const ColourDescription& output) {
    const bool rgb = source.Matrix == AVCOL_SPC_RGB || output.Matrix == AVCOL_SPC_RGB;
    return NeedsLightMapping(source) || source.Range != output.Range ||
           (!rgb && ScalerColourspace(source.Matrix) != ScalerColourspace(output.Matrix));
}

void LumaWeights(AVColorSpace matrix, float& kr, float& kb) {
    switch (matrix) {
    case AVCOL_SPC_BT709:
        kr = 0.2126f, kb = 0.0722f;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        kr = 0.2627f, kb = 0.0593f;
        break;
    case AVCOL_SPC_SMPTE240M:
        kr = 0.212f, kb = 0.087f;
        break;
    case AVCOL_SPC_FCC:
        kr = 0.30f, kb = 0.11f;
        break;
    default:
        kr = 0.299f, kb = 0.114f;
        break;
    }
}

int ScalerColourspace(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

namespace {

bool IsSdMatrix(AVColorSpace m) {
    return m == AVCOL_SPC_BT470BG || m == AVCOL_SPC_SMPTE170M;
}

bool IsChangeableMatrix(AVColorSpace m) {
    return m == AVCOL_SPC_BT709 || IsSdMatrix(m);
}

constexpr int kMatrixShift = 14;

int Q14(double v) {
    return static_cast<int>(std::lround(v * (1 << kMatrixShift)));
}

uint8_t Clip8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

bool MatrixChange::Applies(AVPixelFormat format, AVColorSpace from, const ColourDescription& to) {
    return format == AV_PIX_FMT_YUV420P && to.Range == AVCOL_RANGE_MPEG &&
           IsChangeableMatrix(from) && IsChangeableMatrix(to.Matrix) &&
           IsSdMatrix(from) != IsSdMatrix(to.Matrix);
}

MatrixChange::MatrixChange(AVColorSpace from, AVColorSpace to) {
    // R'G'B' from the source's Y', Pb, Pr, and the output's Y', Pb, Pr from that: grey stays
    // grey, so Y' keeps its own weight 1 and gains only chroma terms.
    float fKr = 0, fKb = 0, tKr = 0, tKb = 0;
    LumaWeights(from, fKr, fKb);
    LumaWeights(to, tKr, tKb);
    const double fg = 1.0 - fKr - fKb, tg = 1.0 - tKr - tKb;
    // R' = Y' + rPr * Pr; B' = Y' + bPb * Pb; G' = Y' + gPb * Pb + gPr * Pr.
    const double rPr = 2 * (1.0 - fKr), bPb = 2 * (1.0 - fKb);
    const double gPb = -fKb * bPb / fg, gPr = -fKr * rPr / fg;
    // The output's Y' = Y' + yPb * Pb + yPr * Pr.
    const double yPb = tg * gPb + tKb * bPb, yPr = tKr * rPr + tg * gPr;
    // Luma codes span 219, chroma codes 224.
    yb_ = Q14(yPb * 219.0 / 224.0);
    yr_ = Q14(yPr * 219.0 / 224.0);
    // Pb' = (B' - Y'out) / (2 (1 - Kb')); Pr' = (R' - Y'out) / (2 (1 - Kr')).
    bb_ = Q14((bPb - yPb) / (2 * (1.0 - tKb)));
    br_ = Q14(-yPr / (2 * (1.0 - tKb)));
    rb_ = Q14(-yPb / (2 * (1.0 - tKr)));
    rr_ = Q14((rPr - yPr) / (2 * (1.0 - tKr)));
}

void MatrixChange::Apply(uint8_t* const data[3], const int linesize[3], int width, int height) {
    constexpr int kHalf = 1 << (kMatrixShift - 1);
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    // Luma's change, known at the chroma samples, reaches each luma sample interpolated as
    // the chroma is (co-sited to the left, midway between two rows): a change that stepped
    // from one 2x2 block to the next would print the blocks into the picture.
    change_.resize(static_cast<size_t>(chromaWidth + 1) * (chromaHeight + 2));
    const auto at = [&](int cx, int cy) -> int& {
        return change_[static_cast<size_t>(cy + 1) * (chromaWidth + 1) + cx];
    };
    for (int cy = 0; cy < chromaHeight; cy++) {
        uint8_t* const cb = data[1] + static_cast<ptrdiff_t>(cy) * linesize[1];
        uint8_t* const cr = data[2] + static_cast<ptrdiff_t>(cy) * linesize[2];
        int* const change = &at(0, cy);
        for (int cx = 0; cx < chromaWidth; cx++) {
            const int b = cb[cx] - 128, r = cr[cx] - 128;
            change[cx] = yb_ * b + yr_ * r; // Q14
            cb[cx] = Clip8(128 + ((bb_ * b + br_ * r + kHalf) >> kMatrixShift));
            cr[cx] = Clip8(128 + ((rb_ * b + rr_ * r + kHalf) >> kMatrixShift));
        }
        at(chromaWidth, cy) = at(chromaWidth - 1, cy);
    }
    // The rows above the first and below the last repeat them.
    for (int cx = 0; cx <= chromaWidth; cx++) {
        at(cx, -1) = at(cx, 0);
        at(cx, chromaHeight) = at(cx, chromaHeight - 1);
    }
    // Per luma row: the change at each chroma column, vertically 3:1 towards the nearer
    // chroma row; then at each luma sample, on the chroma sample or midway to the next; then
    // added. Three plain passes over arrays, which the compiler turns into vector code.
    vertical_.resize(static_cast<size_t>(chromaWidth) + 1);
    delta_.resize(static_cast<size_t>(chromaWidth) * 2);
    int* const v = vertical_.data();
    int* const d = delta_.data();
    for (int y = 0; y < height; y++) {
        const int cy = y / 2, other = (y & 1) ? cy + 1 : cy - 1;
        const int* const near = &at(0, cy);
        const int* const far = &at(0, other);
        for (int cx = 0; cx <= chromaWidth; cx++)
            v[cx] = 3 * near[cx] + far[cx];
        for (int cx = 0; cx < chromaWidth; cx++) {
            d[2 * cx] = (v[cx] + (1 << (kMatrixShift + 1))) >> (kMatrixShift + 2);
            d[2 * cx + 1] = (v[cx] + v[cx + 1] + (1 << (kMatrixShift + 2))) >> (kMatrixShift + 3);
        }
        uint8_t* const row = data[0] + static_cast<ptrdiff_t>(y) * linesize[0];
        for (int x = 0; x < width; x++)
            row[x] = static_cast<uint8_t>(std::clamp(row[x] + d[x], 0, 255));
    }
}

} // namespace corvina::engine
