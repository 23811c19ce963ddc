// The tangent settings the tangential follower reads for its lift moves: its mode, its axis and
// the lift profile (start speed, maximum speed and acceleration in pulses), which
// set_tan_profile stores. Shared by the calling threads and the worker, so behind a lock.
#pragma once

#include <mutex>

struct TangentProfile {
  double start = 50.0;
  double high = 2000.0;
  double accel = 10000.0;
};

class CTangentSettings {
 public:
  static constexpr int kDefaultMode = 0;
  static constexpr int kDefaultAxis = 3;

  constexpr CTangentSettings() = default;
  virtual ~CTangentSettings();
  CTangentSettings(const CTangentSettings&) = delete;
  CTangentSettings& operator=(const CTangentSettings&) = delete;

  int Mode() const;
  int Axis() const;
  TangentProfile Profile() const;
  void SetProfile(const TangentProfile& profile);

 private:
  mutable std::mutex lock_;
  int mode_ = kDefaultMode;
  int axis_ = kDefaultAxis;
  TangentProfile profile_;
};

extern CTangentSettings theTangentSettings;
