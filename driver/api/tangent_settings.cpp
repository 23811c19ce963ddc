// The tangent settings of the lift moves.
#include "api/tangent_settings.h"

// Keeps the lift-move settings behind one mutex and hands out copies, so a reader gets a profile
// that is wholly the old one or wholly the new one.
constinit CTangentSettings theTangentSettings;

CTangentSettings::~CTangentSettings() = default;

int CTangentSettings::Mode() const {
  std::lock_guard<std::mutex> hold(lock_);
  return mode_;
}

int CTangentSettings::Axis() const {
  std::lock_guard<std::mutex> hold(lock_);
  return axis_;
}

TangentProfile CTangentSettings::Profile() const {
  std::lock_guard<std::mutex> hold(lock_);
  return profile_;
}

void CTangentSettings::SetProfile(const TangentProfile& profile) {
  std::lock_guard<std::mutex> hold(lock_);
  profile_ = profile;
}
