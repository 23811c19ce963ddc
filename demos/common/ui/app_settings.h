// A program's profile: integers and strings by section and key, kept by QSettings.
#pragma once

#include <QSettings>
#include <QString>

namespace ui {

class CAppSettings {
 public:
  // organization: the profile's key (the programs use "Local AppWizard-Generated Applications").
  CAppSettings(const QString& organization, const QString& application);
  int GetProfileInt(const QString& section, const QString& key, int defaultValue) const;
  void WriteProfileInt(const QString& section, const QString& key, int value);
  QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue) const;
  void WriteProfileString(const QString& section, const QString& key, const QString& value);
  QSettings& Settings() { return settings_; }

 private:
  QSettings settings_;
};

}  // namespace ui
