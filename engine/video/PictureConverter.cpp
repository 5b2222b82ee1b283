#include "engine/video/PictureConverter.h"

#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"

#include <climits>
#include <cstdint>
#include <thread>

namespace corvina::engine {

namespace {

constexpr int kSplitMappingRows = 360;

// A picture that could not be allocated: too large for the libraries (their own bound on
// width and height), said in words; else the engine's text.
[[noreturn]] void ThrowPictureFailure(int width, int height, const char* text) {
    if (width <= 0 || height <= 0 ||
        static_cast<int64_t>(width + 128) * (height + 128) >= INT_MAX / 8)
        throw ETranscodeError(StrFormat("the picture is too large (%d x %d)", width, height));
    throw ETranscodeError(text);
}

} // namespace

void PictureConverter::Prepare(bool convert, bool sourceKnown, int width, int height,
                               AVPixelFormat format, const ColourDescription& colour) {
    if ((s_.Pads() || convert) && !FreshPicture(picture_, enc_.pix_fmt, enc_.width, enc_.height))
        ThrowPictureFailure(enc_.width, enc_.height,
                            convert ? "Cannot allocate temp picture, check pix fmt"
                                    : "avpicture_alloc fail");
    // A decoder that tells its picture format only with the first picture gets its scaler
    // then (Convert makes it for whatever arrives), as do pictures whose light is mapped
    // (their scaler is made for the mapper's format).
    if (convert && sourceKnown && !NeedsLightMapping(colour))
        EnsureScaler(width, height, format, colour, enc_.pix_fmt);
}

void PictureConverter::EnsureScaler(int width, int height, AVPixelFormat format,
                                    const ColourDescription& colour, AVPixelFormat dstFormat) {
    ScalerSetting want;
    want.SrcWidth = width;
    want.SrcHeight = height;
    want.SrcFormat = format;
    want.DstWidth = enc_.width - s_.PadLeft - s_.PadRight;
    want.DstHeight = enc_.height - s_.PadTop - s_.PadBottom;
    want.DstFormat = dstFormat;
    want.From = colour;
    // Pictures bound for the light mapper keep the source's matrix and range.
    want.To = dstFormat == enc_.pix_fmt ? s_.OutColour : colour;
    if (scaler_ && want == scalerMadeFor_)
        return;
    scalerMadeFor_ = ScalerSetting{};
    // Returns the same context while the sizes and formats stay; frees it when they change.
    SwsContext* scaler = ff::scale.sws_getCachedContext(scaler_.release(), width, height, format,
                                                        want.DstWidth, want.DstHeight, dstFormat,
                                                        s_.ScalerFlags, nullptr, nullptr, nullptr);
    scaler_.reset(scaler);
    if (!scaler)
        throw ETranscodeError("Cannot get resampling context");
    // Between BT.601 and BT.709 the scaler keeps the source's matrix and the matrix changes
    // after, at the output's size (the scaler would go through RGB at the source's).
    matrix_.reset();
    AVColorSpace scaledMatrix = want.To.Matrix;
    if (MatrixChange::Applies(dstFormat, want.From.Matrix, want.To)) {
        matrix_.emplace(want.From.Matrix, want.To.Matrix);
        scaledMatrix = want.From.Matrix;
    }
    const int r = ff::scale.sws_setColorspaceDetails(
        scaler, ff::scale.sws_getCoefficients(ScalerColourspace(want.From.Matrix)),
        want.From.Range == AVCOL_RANGE_JPEG,
        ff::scale.sws_getCoefficients(ScalerColourspace(scaledMatrix)),
        want.To.Range == AVCOL_RANGE_JPEG, 0, 1 << 16, 1 << 16);
    if (r < 0)
        throw ETranscodeError("Cannot get resampling context");
    scalerMadeFor_ = want;
}

AVFrame* PictureConverter::Convert(AVFrame* src, bool resample, std::string& error) {
    const bool pad = s_.Pads();
    if (!resample && !pad)
        return src;
    // The encoder may still hold the previous picture: write into a buffer of our own,
    // without copying what it held (the whole picture is written below).
    AVFrame* out = FreshPicture(picture_, enc_.pix_fmt, enc_.width, enc_.height);
    if (!out)
        ThrowPictureFailure(enc_.width, enc_.height, "Cannot allocate temp picture, check pix fmt");

    // Scale (with the picture format and colour conversion).
    if (resample) {
        uint8_t* dst[4] = {out->data[0], out->data[1], out->data[2], out->data[3]};
        if (pad && !CropPicture(dst, out->linesize, enc_.pix_fmt, s_.PadTop, s_.PadLeft)) {
            error = "error padding picture";
            return nullptr;
        }
        const auto format = static_cast<AVPixelFormat>(src->format);
        const ColourDescription colour =
            FillColour(ColourOfFrame(*src), s_.StreamColour, src->height, format);
        if (NeedsLightMapping(colour) && LightMapper::Writes(enc_.pix_fmt)) {
            if (!MapLight(src, colour, dst, out->linesize, error))
                return nullptr;
        } else {
            EnsureScaler(src->width, src->height, format, colour, enc_.pix_fmt);
            if (ff::scale.sws_scale(scaler_.get(), src->data, src->linesize, 0, src->height, dst,
                                    out->linesize) <= 0) {
                error = "error scaling picture";
                return nullptr;
            }
            if (matrix_)
                matrix_->Apply(dst, out->linesize, scalerMadeFor_.DstWidth,
                               scalerMadeFor_.DstHeight);
        }
        out->colorspace = s_.OutColour.Matrix;
        out->color_range = s_.OutColour.Range;
        out->color_primaries = s_.OutColour.Primaries;
        out->color_trc = s_.OutColour.Transfer;
    }
    // Pad.
    if (pad && !PadPicture(out->data, out->linesize, resample ? nullptr : src->data, src->linesize,
                           enc_.height, enc_.width, enc_.pix_fmt, s_.PadTop, s_.PadBottom,
                           s_.PadLeft, s_.PadRight, s_.PadColour)) {
        error = "error padding picture";
        return nullptr;
    }
    return out;
}

bool PictureConverter::MapLight(AVFrame* src, const ColourDescription& colour,
                                uint8_t* const dst[4], const int dstLinesize[4],
                                std::string& error) {
    const int width = enc_.width - s_.PadLeft - s_.PadRight;
    const int height = enc_.height - s_.PadTop - s_.PadBottom;
    // The tables are made once, for the first picture of each description.
    if (!lightMap_ || !(lightMapFor_ == colour)) {
        lightMap_ = std::make_unique<LightMapper>(colour, s_.OutColour, PeakLuminance(*src));
        lightMapFor_ = colour;
    }
    // A 10-bit 4:2:0 source at the output's size, as HDR recordings mostly are, is mapped as
    // it comes: the scaler would only copy it.
    const AVFrame* scaled = src;
    if (src->format != LightMapper::kInputFormat || src->width != width || src->height != height) {
        AVFrame* fresh = FreshPicture(lightInput_, LightMapper::kInputFormat, width, height);
        if (!fresh)
            ThrowPictureFailure(width, height, "Cannot allocate temp picture, check pix fmt");
        EnsureScaler(src->width, src->height, static_cast<AVPixelFormat>(src->format), colour,
                     LightMapper::kInputFormat);
        if (ff::scale.sws_scale(scaler_.get(), src->data, src->linesize, 0, src->height,
                                fresh->data, fresh->linesize) <= 0) {
            error = "error scaling picture";
            return false;
        }
        scaled = fresh;
    }
    // Large pictures are mapped in two halves at once: the table lookups are the costliest
    // step of an HDR job, and the other core is often waiting for this one.
    const LightMapper& mapper = *lightMap_;
    const AVPixelFormat format = enc_.pix_fmt;
    if (s_.SplitLightMapping && height >= kSplitMappingRows) {
        const int half = (height / 2) & ~1; // whole chroma rows in each half
        std::thread top([&] { mapper.Map(*scaled, dst, dstLinesize, format, 0, half); });
        mapper.Map(*scaled, dst, dstLinesize, format, half, height);
        top.join();
    } else {
        mapper.Map(*scaled, dst, dstLinesize, format, 0, height);
    }
    return true;
}

} // namespace corvina::engine
