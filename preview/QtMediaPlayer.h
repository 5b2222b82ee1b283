// The preview's player on Qt Multimedia: a QMediaPlayer with an audio output, showing its
// pictures in the pane's video widget, whose sink gives the frame on screen. HDR pictures (PQ,
// HLG) pass the engine's light mapper on their way to the widget, so the pane and a snapshot
// show the SDR picture a converted file holds.
#pragma once

#include "preview/MediaPlayer.h"

#include "hosting/SdrPicture.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

class QVideoWidget;

namespace corvina::preview {

// The playback framework the preview uses: GStreamer, unless the user chose one. (Called
// before the first player is made.)
void PreferPlaybackBackend();

class QtMediaPlayer : public IMediaPlayer {
public:
    explicit QtMediaPlayer(QVideoWidget* video);
    ~QtMediaPlayer() override;

    void Load(const QString& file) override;
    void Unload() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    qint64 DurationMs() const override;
    qint64 PositionMs() const override;
    void SetPositionMs(qint64 position) override;
    void SetVolume(double linear) override;
    QImage CurrentFrame() const override;

private:
    // Stopping or replacing a playing source blocks the GUI thread for some 300 ms; a paused
    // one does not.
    void Quiet();
    // The picture as the widget is to show it: HDR mapped to SDR, anything else as it came.
    QVideoFrame Shown(const QVideoFrame& frame);

    QVideoWidget* video_;
    QAudioOutput audio_;
    QVideoSink tap_; // the player's pictures, before the widget (outlives the player)
    QMediaPlayer player_;
    // The mapper for the pictures of the description it was made for (main thread only).
    std::unique_ptr<hosting::SdrPictureMapper> mapper_;
    int mapperFor_ = -1;
    bool errorReported_ = false; // the backend tells one failure twice
};

} // namespace corvina::preview
