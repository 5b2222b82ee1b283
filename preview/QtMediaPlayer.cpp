#include "preview/QtMediaPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace corvina::preview {

namespace {

constexpr int kSettleMs = 15;

} // namespace

void PreferPlaybackBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

QtMediaPlayer::QtMediaPlayer(QVideoWidget* video) : video_(video) {
    player_.setAudioOutput(&audio_);
    player_.setVideoSink(&tap_);
    // Handled on the main thread, whichever thread the backend hands its pictures on.
    QObject::connect(
        &tap_, &QVideoSink::videoFrameChanged, video_,
        [this](const QVideoFrame& frame) { video_->videoSink()->setVideoFrame(Shown(frame)); });
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                     [this](QMediaPlayer::Error error, const QString&) {
                         if (error == QMediaPlayer::NoError || errorReported_)
                             return;
                         errorReported_ = true;
                         if (OnError)
                             OnError();
                     });
    QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, [this](qint64) {
        if (OnDurationChanged)
            OnDurationChanged();
    });
}

QtMediaPlayer::~QtMediaPlayer() {
    Quiet();
    player_.setSource(QUrl());
    player_.setVideoSink(nullptr);
}

void QtMediaPlayer::Quiet() {
    if (player_.playbackState() != QMediaPlayer::PlayingState)
        return;
    player_.pause();
    // The pause takes effect once the backend's messages are handled; then stopping or
    // replacing the source costs a few milliseconds instead of some 300.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kSettleMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kSettleMs);
}

void QtMediaPlayer::Load(const QString& file) {
    Quiet();
    errorReported_ = false;
    player_.setSource(QUrl::fromLocalFile(file));
}

void QtMediaPlayer::Unload() {
    Quiet();
    if (!player_.source().isEmpty())
        player_.setSource(QUrl());
}

void QtMediaPlayer::Play() {
    player_.play();
}

void QtMediaPlayer::Pause() {
    player_.pause();
}

void QtMediaPlayer::Stop() {
    Quiet();
    player_.stop();
}

qint64 QtMediaPlayer::DurationMs() const {
    return player_.duration();
}

qint64 QtMediaPlayer::PositionMs() const {
    return player_.position();
}

void QtMediaPlayer::SetPositionMs(qint64 position) {
    player_.setPosition(position);
}

void QtMediaPlayer::SetVolume(double linear) {
    audio_.setVolume(static_cast<float>(linear));
}

QVideoFrame QtMediaPlayer::Shown(const QVideoFrame& frame) {
    const QVideoFrameFormat format = frame.surfaceFormat();
    const QVideoFrameFormat::ColorTransfer transfer = format.colorTransfer();
    if (!frame.isValid() || (transfer != QVideoFrameFormat::ColorTransfer_ST2084 &&
                             transfer != QVideoFrameFormat::ColorTransfer_STD_B67))
        return frame;
    // Left to itself, the widget shows PQ and HLG far too dark, and a snapshot washed out.
    const QVideoFrameFormat::PixelFormat pixels = format.pixelFormat();
    const bool semiPlanar =
        pixels == QVideoFrameFormat::Format_P010 || pixels == QVideoFrameFormat::Format_P016;
    if (!semiPlanar && pixels != QVideoFrameFormat::Format_YUV420P10)
        return frame;
    // HDR video is BT.2020 in practice; a picture that does not say is taken as such.
    const bool bt2020 = format.colorSpace() != QVideoFrameFormat::ColorSpace_BT709 &&
                        format.colorSpace() != QVideoFrameFormat::ColorSpace_BT601;
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const bool pq = transfer == QVideoFrameFormat::ColorTransfer_ST2084;
    const int description = (pq ? 1 : 0) | (bt2020 ? 2 : 0) | (full ? 4 : 0);
    if (!mapper_ || mapperFor_ != description) {
        mapper_ = std::make_unique<hosting::SdrPictureMapper>(
            pq ? hosting::PictureLight::Pq : hosting::PictureLight::Hlg, bt2020, full);
        mapperFor_ = description;
    }
    QVideoFrame in(frame);
    if (!in.map(QVideoFrame::ReadOnly))
        return frame;
    hosting::Picture10 picture;
    picture.Width = in.width();
    picture.Height = in.height();
    picture.Y = reinterpret_cast<const std::uint16_t*>(in.bits(0));
    picture.YStride = in.bytesPerLine(0);
    picture.Cb = reinterpret_cast<const std::uint16_t*>(in.bits(1));
    picture.ChromaStride = in.bytesPerLine(1);
    picture.SemiPlanar = semiPlanar;
    if (!semiPlanar)
        picture.Cr = reinterpret_cast<const std::uint16_t*>(in.bits(2));
    QVideoFrameFormat shownFormat(frame.size(), QVideoFrameFormat::Format_RGBX8888);
    shownFormat.setColorTransfer(QVideoFrameFormat::ColorTransfer_BT709);
    shownFormat.setColorRange(QVideoFrameFormat::ColorRange_Full);
    QVideoFrame shown(shownFormat);
    const bool mapped = shown.map(QVideoFrame::WriteOnly) &&
                        mapper_->MapToRgbx(picture, shown.bits(0), shown.bytesPerLine(0));
    shown.unmap();
    in.unmap();
    if (!mapped)
        return frame;
    shown.setStartTime(frame.startTime());
    shown.setEndTime(frame.endTime());
    return shown;
}

QImage QtMediaPlayer::CurrentFrame() const {
    const QVideoFrame frame = video_->videoSink()->videoFrame();
    if (!frame.isValid())
        return {};
    // RGB32 or premultiplied RGBA depending on the platform: the snapshot is 24-bit.
    return frame.toImage().convertToFormat(QImage::Format_RGB888);
}

} // namespace corvina::preview
