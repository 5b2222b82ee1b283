#include "preview/PreviewPane.h"

#include "preview/PlaybackGraph.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSlider>
#include <QSoundEffect>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

// The pictures and the sound live in this library; a static library must name them.
static void InitPreviewResources() {
    Q_INIT_RESOURCE(preview);
}

namespace corvina::preview {

namespace {

constexpr int kHintDurationMs = 30000;
constexpr int kMenuOffset = 40;

QToolButton* PaneButton(QWidget* parent, const char* name, const char* hint, const char* icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setToolTipDuration(kHintDurationMs);
    button->setAccessibleName(hint);
    button->setIcon(QIcon(QString(":/preview/") + icon));
    button->setAutoRaise(true);
    return button;
}

} // namespace

PreviewPane::PreviewPane(app::ConversionWorkflow& workflow, app::IDialogs& dialogs, QWidget* parent,
                         std::unique_ptr<IMediaPlayer> player)
    : QFrame(parent) {
    InitPreviewResources();
    setObjectName("PanelPreview");
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);

    // The picture holder lies behind the video window.
    auto* screen = new QWidget(this);
    auto* stack = new QStackedLayout(screen);
    stack->setStackingMode(QStackedLayout::StackAll);
    VideoWindow1 = new QVideoWidget(screen);
    VideoWindow1->setObjectName("VideoWindow1");
    VideoWindow1->setAccessibleName("Preview");
    VideoWindow1->setAutoFillBackground(true);
    QPalette black = VideoWindow1->palette();
    black.setColor(QPalette::Window, Qt::black);
    VideoWindow1->setPalette(black);
    Image1 = new QLabel(screen);
    Image1->setObjectName("Image1");
    stack->addWidget(VideoWindow1);
    stack->addWidget(Image1);
    stack->setCurrentWidget(VideoWindow1);
    column->addWidget(screen, 1);

    DSTrackBar1 = new QSlider(Qt::Horizontal, this);
    DSTrackBar1->setObjectName("DSTrackBar1");
    DSTrackBar1->setAccessibleName("Position");
    DSTrackBar1->setTickPosition(QSlider::NoTicks);
    column->addWidget(DSTrackBar1);

    auto* buttons = new QHBoxLayout;
    QToolButton* play = PaneButton(this, "ButtonPlay", "Play", "play.svg");
    QToolButton* pause = PaneButton(this, "ButtonPause", "Pause", "pause.svg");
    QToolButton* stop = PaneButton(this, "ButtonStop", "Stop", "stop.svg");
    QToolButton* snapshot = PaneButton(this, "ButtonSnapshot", "Snapshot", "snapshot.svg");
    ButtonVolume = PaneButton(this, "ButtonVolume", "Volume", "spkfull");
    for (QToolButton* b : {play, pause, stop, snapshot, ButtonVolume})
        buttons->addWidget(b);
    buttons->addStretch();
    column->addLayout(buttons);

    PopupMenuSpeaker = new QMenu(this);
    PopupMenuSpeaker->setObjectName("PopupMenuSpeaker");
    const char* const names[] = {"Mute1", "HalfVolume1", "FullVolume1"};
    for (int i = 0; i < 3; i++) {
        QAction* item = PopupMenuSpeaker->addAction(kVolumeLevels[i].item);
        item->setObjectName(names[i]);
        connect(item, &QAction::triggered, this, [this, i] { controller_->SelectVolume(i); });
    }

    player_ = player ? std::move(player) : std::make_unique<QtMediaPlayer>(VideoWindow1);
    controller_ = std::make_unique<PreviewController>(workflow, dialogs, *player_);
    controller_->ShowError = [this](const QString& text) {
        QMessageBox::critical(window(), QApplication::applicationDisplayName(), text);
    };
    controller_->PlaySnapSound = [this] { PlaySnap(); };
    controller_->OnChanged = [this] { Refresh(); };

    connect(play, &QToolButton::clicked, this, [this] { controller_->Play(); });
    connect(pause, &QToolButton::clicked, this, [this] { controller_->Pause(); });
    connect(stop, &QToolButton::clicked, this, [this] { controller_->Stop(); });
    connect(snapshot, &QToolButton::clicked, this, [this] { controller_->Snapshot(); });
    connect(ButtonVolume, &QToolButton::clicked, this, &PreviewPane::ShowVolumeMenu);
    DSTrackBar1->installEventFilter(this);
    connect(DSTrackBar1, &QSlider::actionTriggered, this, &PreviewPane::SeekBarAction);
    Refresh();
}

PreviewPane::~PreviewPane() {
    controller_.reset(); // before the player it drives
}

void PreviewPane::Refresh() {
    const SeekBar& bar = controller_->Bar();
    if (!bar.Pressed) {
        DSTrackBar1->setRange(bar.Minimum, bar.Maximum);
        DSTrackBar1->setValue(bar.Position);
    }
    ButtonVolume->setIcon(QIcon(QString(":/preview/") + controller_->VolumePicture()));
}

void PreviewPane::ShowVolumeMenu() {
    const QPoint corner = ButtonVolume->mapToGlobal(QPoint(0, 0));
    PopupMenuSpeaker->popup(corner - QPoint(kMenuOffset, kMenuOffset));
}

void PreviewPane::PlaySnap() {
    // Played without waiting for its end: a wait would run a nested event loop, in which a
    // click or the batch's next job could act in the middle of the snapshot.
    if (!snapSound_) {
        snapSound_ = new QSoundEffect(this);
        connect(snapSound_, &QSoundEffect::statusChanged, this, [this] {
            if (snapSound_->status() == QSoundEffect::Ready && playSnapWhenReady_) {
                playSnapWhenReady_ = false;
                snapSound_->play();
            }
        });
        snapSound_->setSource(QUrl("qrc:/preview/Snap"));
    }
    if (snapSound_->status() == QSoundEffect::Ready)
        snapSound_->play();
    else
        playSnapWhenReady_ = true; // still loading: it plays once loaded
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DSTrackBar1 && (event->type() == QEvent::MouseButtonPress ||
                                   event->type() == QEvent::MouseButtonRelease)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            seekBarHeld_ = event->type() == QEvent::MouseButtonPress;
            if (seekBarHeld_) {
                controller_->SeekBarPressed();
            } else {
                // After the bar has handled the release (a drag's last move, a page step).
                QMetaObject::invokeMethod(
                    this, [this] { controller_->SeekBarReleased(DSTrackBar1->value()); },
                    Qt::QueuedConnection);
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void PreviewPane::SeekBarAction(int action) {
    // The keys (arrows, page keys, Home, End) move the bar without a mouse button: they seek
    // at once, once the bar has taken its new value. The mouse seeks on its release.
    if (seekBarHeld_ || action == QAbstractSlider::SliderNoAction ||
        action == QAbstractSlider::SliderMove)
        return;
    QMetaObject::invokeMethod(
        this, [this] { controller_->SeekBarReleased(DSTrackBar1->value()); }, Qt::QueuedConnection);
}

} // namespace corvina::preview
