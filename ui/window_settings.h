#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "engine/mask_file.h"

class QSettings;

namespace kelvane {

// What the window keeps from one run of the program to the next: the masks of the last runs, the
// last folder of each kind of dialog and the window's size. Each change is kept at once; a value
// that cannot be stored (a folder that is read-only, say) is lost without a word.
class WindowSettings {
 public:
  enum class Dialog { kOpen, kSave, kMask };

  // The user's settings, organisation and application "Kelvane", where the system keeps such
  // settings: on Linux $XDG_CONFIG_HOME/Kelvane/Kelvane.conf (~/.config when it is not set).
  WindowSettings();
  // The settings in the INI file `path`, which is created when something is first kept.
  explicit WindowSettings(const QString& path);
  ~WindowSettings();
  WindowSettings(const WindowSettings&) = delete;
  WindowSettings& operator=(const WindowSettings&) = delete;

  // How many masks are kept; as many as MaskHistory keeps.
  static constexpr int kKeptMasks = 10;
  // The masks as they were kept, most recent first, at most kKeptMasks of them; MaskHistory
  // applies its rules to them.
  QStringList Masks() const;
  void SetMasks(const QStringList& masks);

  // The folder of the last path chosen in a dialog of that kind; empty when none was kept.
  QString LastFolder(Dialog dialog) const;
  void SetLastFolder(Dialog dialog, const QString& folder);

  // How the last runs converted, read and wrote, as a mask run's settings with the mask left
  // empty; nothing when none were kept or what was kept no longer reads as a saved mask.
  std::optional<RunSettings> LastRunSettings() const;
  void SetLastRunSettings(const RunSettings& settings);

  // The window's size when it was last closed; an invalid size when none was kept.
  QSize WindowSize() const;
  // Keeps `size`; an invalid size forgets the one kept.
  void SetWindowSize(const QSize& size);

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace kelvane
