/*
 * Plays the new-mail sound to its end and marks the main window with the mail icon. The player
 * works through signals, so a local event loop runs until playback stops, loading fails or the
 * time limit fires.
 */
#include "net/new_mail_signal.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>
#include <QUrl>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

#include "app/files.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "resources/string_ids.h"
#include "store/mailbox_window.h"

namespace {

// The longest a sound may hold up the check.
constexpr int kSoundLimitMs = 10000;

// A name with a slash is used as it stands; another is appended directly to DataDir(), with no
// slash added between. A file that cannot be read falls back to the built-in resource.
QUrl SoundUrl() {
  std::string name = Text(kSettingNewMailSound);
  if (!name.empty()) {
    std::string path = name.find('/') != std::string::npos ? name : DataDir() + name;
    if (access(path.c_str(), R_OK) == 0) return QUrl::fromLocalFile(QString::fromStdString(path));
  }
  return QUrl(QString::fromStdString("qrc:/sounds/" + Text(kTextNewMailWave) + ".wav"));
}

}  // namespace

void PlayNewMailSound() {
  if (QMediaDevices::audioOutputs().isEmpty()) return;  // nowhere to play it
  QSoundEffect effect;
  effect.setSource(SoundUrl());
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
    if (!effect.isPlaying()) loop.quit();
  });
  QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
    if (effect.status() == QSoundEffect::Ready) effect.play();
    if (effect.status() == QSoundEffect::Error) loop.quit();  // no device, or not a sound
  });
  limit.start(kSoundLimitMs);
  // The source may have finished loading before the signals were connected, in which case no
  // statusChanged would start it.
  if (effect.status() == QSoundEffect::Ready) effect.play();
  // After an early error no signal would end the loop before the limit, so it is not entered. Keys
  // and clicks stay queued while it runs.
  if (effect.status() != QSoundEffect::Error) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void ShowNewMailIcon() {
  if (MainWindow* window = TheMainWindow()) {
    window->setWindowIcon(QIcon(ProgramPixmap(kTextHaveMailIcon)));
    if (window->isMinimized()) window->update();
  }
  NewMailIconShown = true;
}
