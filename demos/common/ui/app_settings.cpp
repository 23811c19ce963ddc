// Program profile.
#include "ui/app_settings.h"

#include "ui/number_reader.h"

namespace ui {

// Keeps a program's integers and strings in a per-user INI file, with each value stored under
// "section/key". Both writers go through QSettings::setValue, and the readers use the caller's
// default only when the key is absent.
CAppSettings::CAppSettings(const QString& organization, const QString& application)
    : settings_(QSettings::IniFormat, QSettings::UserScope, organization, application) {}

int CAppSettings::GetProfileInt(const QString& section, const QString& key, int defaultValue) const {
  const QVariant v = settings_.value(section + "/" + key);
  if (!v.isValid()) return defaultValue;
  // Text that is present but is no number gets LenientInt's reading, not defaultValue.
  return LenientInt(v.toString());
}

void CAppSettings::WriteProfileInt(const QString& section, const QString& key, int value) {
  settings_.setValue(section + "/" + key, value);
}

QString CAppSettings::GetProfileString(const QString& section, const QString& key, const QString& defaultValue) const {
  return settings_.value(section + "/" + key, defaultValue).toString();
}

void CAppSettings::WriteProfileString(const QString& section, const QString& key, const QString& value) {
  settings_.setValue(section + "/" + key, value);
}

}  // namespace ui
