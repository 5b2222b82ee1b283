#include "app/qt/QtSettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <sys/stat.h>

namespace corvina::app {

namespace {

constexpr const char* kOrganisation = "Harlowe";
constexpr const char* kApplication = "Corvina";

} // namespace

bool QtSettingsStore::Open() {
    // QSettings reads its file when made: a FIFO or a device there would never answer.
    const QString file = FileName();
    struct stat st;
    if (stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        qWarning("Corvina: the settings path %s is not a regular file; its settings are ignored",
                 qPrintable(file));
        settings_.reset();
        return false;
    }
    settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            kOrganisation, kApplication);
    // A file that cannot be parsed reads as empty; its values are then written anew.
    return settings_->status() != QSettings::AccessError;
}

std::optional<std::string> QtSettingsStore::ReadString(const std::string& name) {
    const QVariant value = settings_ ? settings_->value(QString::fromStdString(name)) : QVariant();
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<int> QtSettingsStore::ReadInteger(const std::string& name) {
    const QVariant value = settings_ ? settings_->value(QString::fromStdString(name)) : QVariant();
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!value.isValid() || !ok)
        return std::nullopt;
    return number;
}

bool QtSettingsStore::WriteString(const std::string& name, const std::string& value) {
    if (!settings_)
        return false;
    settings_->setValue(QString::fromStdString(name), QString::fromStdString(value));
    return true;
}

bool QtSettingsStore::WriteInteger(const std::string& name, int value) {
    if (!settings_)
        return false;
    settings_->setValue(QString::fromStdString(name), value);
    return true;
}

bool QtSettingsStore::Close() {
    if (!settings_)
        return true;
    settings_->sync();
    const bool written = settings_->status() == QSettings::NoError;
    settings_.reset();
    return written;
}

QString QtSettingsStore::FileName() {
    // Asked of settings under a name no file has, so that nothing is read on the way; the
    // folder is the one the program's settings use (QSettings::setPath included).
    const QString probe =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                  QStringLiteral("Corvina-path-%1").arg(QCoreApplication::applicationPid()))
            .fileName();
    const QFileInfo info(probe);
    return info.path() + "/" + kApplication + "." + info.suffix();
}

} // namespace corvina::app
