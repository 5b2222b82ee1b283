// What mapping HDR light to SDR costs on its own: the first pictures of each clip decoded once,
// then mapped again and again on one thread into 8-bit 4:2:0, as an MP4 job at the source's
// size maps them. Prints nanoseconds per pixel and a checksum of the pictures written, so a
// faster mapper can be shown to write the same pictures. --one-block maps one block at a
// time even where the processor could take eight.
//   corvina-bench-light-map [--pictures N] [--rounds N] [--one-block] CLIP...
#include "binding/Binding.h"
#include "binding/Handles.h"
#include "engine/video/LightMapper.h"
#include "engine/video/PictureOps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace corvina;

// Up to `count` decoded pictures of the clip's first video stream.
std::vector<ff::FramePtr> Decode(const char* clip, int count, std::string& error) {
    std::vector<ff::FramePtr> pictures;
    AVFormatContext* raw = nullptr;
    if (ff::format.avformat_open_input(&raw, clip, nullptr, nullptr) < 0) {
        error = "cannot open the clip";
        return pictures;
    }
    ff::InputContextPtr input(raw);
    if (ff::format.avformat_find_stream_info(input.get(), nullptr) < 0) {
        error = "cannot read its streams";
        return pictures;
    }
    const int index =
        ff::format.av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        error = "no video";
        return pictures;
    }
    const AVStream* st = input->streams[index];
    const AVCodec* codec = ff::codec.avcodec_find_decoder(st->codecpar->codec_id);
    ff::CodecContextPtr dec(codec ? ff::codec.avcodec_alloc_context3(codec) : nullptr);
    if (!dec || ff::codec.avcodec_parameters_to_context(dec.get(), st->codecpar) < 0 ||
        ff::codec.avcodec_open2(dec.get(), codec, nullptr) < 0) {
        error = "no decoder";
        return pictures;
    }
    ff::PacketPtr pkt = ff::MakePacket();
    auto drain = [&] {
        for (;;) {
            ff::FramePtr frame = ff::MakeFrame();
            if (!frame || ff::codec.avcodec_receive_frame(dec.get(), frame.get()) < 0)
                return;
            if (static_cast<int>(pictures.size()) < count)
                pictures.push_back(std::move(frame));
        }
    };
    while (static_cast<int>(pictures.size()) < count &&
           ff::format.av_read_frame(input.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == index && ff::codec.avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            drain();
        ff::codec.av_packet_unref(pkt.get());
    }
    ff::codec.avcodec_send_packet(dec.get(), nullptr);
    drain();
    if (pictures.empty())
        error = "no pictures decoded";
    else if (pictures.front()->format != engine::LightMapper::kInputFormat)
        error = "not 10-bit 4:2:0";
    return pictures;
}

uint64_t Checksum(const AVFrame& picture, uint64_t hash) {
    for (int plane = 0; plane < 3; plane++) {
        const int rows = plane ? (picture.height + 1) / 2 : picture.height;
        const int width = plane ? (picture.width + 1) / 2 : picture.width;
        for (int y = 0; y < rows; y++) {
            const uint8_t* row =
                picture.data[plane] + static_cast<ptrdiff_t>(y) * picture.linesize[plane];
            for (int x = 0; x < width; x++)
                hash = (hash ^ row[x]) * 1099511628211ULL;
        }
    }
    return hash;
}

int Bench(const char* clip, int count, int rounds) {
    std::string error;
    const std::vector<ff::FramePtr> pictures = Decode(clip, count, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", clip, error.c_str());
        return 1;
    }
    const AVFrame& first = *pictures.front();
    const engine::ColourDescription source = engine::FillColour(
        engine::ColourOfFrame(first), {}, first.height, static_cast<AVPixelFormat>(first.format));
    const engine::ColourDescription output =
        engine::OutputColour(source, first.height, AV_PIX_FMT_YUV420P);
    const auto built = std::chrono::steady_clock::now();
    const engine::LightMapper mapper(source, output, engine::PeakLuminance(first));
    const double buildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - built).count();
    ff::FramePtr out;
    if (!engine::FreshPicture(out, AV_PIX_FMT_YUV420P, first.width, first.height)) {
        std::fprintf(stderr, "%s: out of memory\n", clip);
        return 1;
    }
    uint64_t hash = 1469598103934665603ULL;
    double best = 1e30;
    for (int round = 0; round < rounds; round++) {
        const auto start = std::chrono::steady_clock::now();
        for (const ff::FramePtr& picture : pictures)
            mapper.Map(*picture, out->data, out->linesize, AV_PIX_FMT_YUV420P, 0, picture->height);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (round == 0)
            for (const ff::FramePtr& picture : pictures) {
                mapper.Map(*picture, out->data, out->linesize, AV_PIX_FMT_YUV420P, 0,
                           picture->height);
                hash = Checksum(*out, hash);
            }
    }
    const double pixels = static_cast<double>(first.width) * first.height * pictures.size();
    std::printf("%s: %zu pictures %dx%d, %s, table %.1f ms, best round %.1f ms, %.2f ns/pixel, "
                "checksum %016llx\n",
                clip, pictures.size(), first.width, first.height,
                engine::LightMapper::WideBlocks() ? "eight blocks at a time"
                                                  : "one block at a time",
                buildMs, best * 1e3, best * 1e9 / pixels, static_cast<unsigned long long>(hash));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int count = 25, rounds = 5, status = 0, clips = 0;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--pictures") && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--one-block"))
            corvina::engine::LightMapper::AllowWideBlocks(false);
        else if (!corvina::binding::LoadAll("", true))
            return std::fprintf(stderr, "%s\n", corvina::binding::LoaderErrorText().c_str()), 2;
        else
            status |= Bench(argv[i], count < 1 ? 1 : count, rounds < 1 ? 1 : rounds), clips++;
    }
    if (!clips)
        std::fprintf(
            stderr,
            "usage: corvina-bench-light-map [--pictures N] [--rounds N] [--one-block] CLIP...\n");
    return clips ? status : 2;
}
