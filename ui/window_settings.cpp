#include "ui/window_settings.h"

#include <QSettings>
#include <algorithm>
#include <exception>

namespace kelvane {

namespace {

const QString kMasks = QStringLiteral("masks");
const QString kMask = QStringLiteral("mask");
const QString kWindowSize = QStringLiteral("window/size");
const QString kRunSettings = QStringLiteral("run/settings");

QString FolderKey(WindowSettings::Dialog dialog) {
  switch (dialog) {
    case WindowSettings::Dialog::kOpen:
      return QStringLiteral("folders/open");
    case WindowSettings::Dialog::kSave:
      return QStringLiteral("folders/save");
    case WindowSettings::Dialog::kMask:
      return QStringLiteral("folders/mask");
  }
  return {};
}

}  // namespace

WindowSettings::WindowSettings()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"))) {
}

WindowSettings::WindowSettings(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

WindowSettings::~WindowSettings() = default;

QStringList WindowSettings::Masks() const {
  // An array of entries rather than one list value, so that a mask's commas and quotes stay its
  // own.
  // Only as many as are kept: a count that a damaged file makes huge reads no more.
  QStringList masks;
  const int count = std::clamp(settings_->beginReadArray(kMasks), 0, kKeptMasks);
  for (int i = 0; i < count; ++i) {
    settings_->setArrayIndex(i);
    masks.append(settings_->value(kMask).toString());
  }
  settings_->endArray();
  return masks;
}

void WindowSettings::SetMasks(const QStringList& masks) {
  settings_->remove(kMasks);
  settings_->beginWriteArray(kMasks, static_cast<int>(masks.size()));
  for (int i = 0; i < masks.size(); ++i) {
    settings_->setArrayIndex(i);
    settings_->setValue(kMask, masks[i]);
  }
  settings_->endArray();
  settings_->sync();
}

QString WindowSettings::LastFolder(Dialog dialog) const {
  return settings_->value(FolderKey(dialog)).toString();
}

void WindowSettings::SetLastFolder(Dialog dialog, const QString& folder) {
  settings_->setValue(FolderKey(dialog), folder);
  settings_->sync();
}

QSize WindowSettings::WindowSize() const { return settings_->value(kWindowSize).toSize(); }

void WindowSettings::SetWindowSize(const QSize& size) {
  if (size.isValid()) {
    settings_->setValue(kWindowSize, size);
  } else {
    settings_->remove(kWindowSize);
  }
  settings_->sync();
}

std::optional<RunSettings> WindowSettings::LastRunSettings() const {
  const QVariant kept = settings_->value(kRunSettings);
  if (!kept.isValid()) return std::nullopt;
  try {
    RunSettings settings = MaskFile::Parse(kept.toString().toStdString(), "settings");
    settings.mask.clear();
    return settings;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void WindowSettings::SetLastRunSettings(const RunSettings& settings) {
  // Kept as a mask file's text, so that the settings read back as a saved mask's do; a mask
  // file needs a mask, which stands in for none here.
  RunSettings kept = settings;
  kept.conversion = &MaskConversion();
  kept.mask.assign(1, 'X');
  try {
    settings_->setValue(kRunSettings, QString::fromStdString(MaskFile::Text(kept)));
  } catch (const std::exception&) {
    // A pattern that a file line cannot hold is not kept.
  }
}

}  // namespace kelvane
