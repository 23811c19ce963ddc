// The versions of library, kernel driver and card, and the version check that start-up and the
// entry check of the exported functions share.
#pragma once

#include <cstdint>

struct VersionNumbers {
  long major = 0;
  long minor1 = 0;
  long minor2 = 0;
  bool operator==(const VersionNumbers&) const = default;
};

struct CardVersion {
  long type = 0;
  long major = 0;
  long minor1 = 0;
  long minor2 = 0;
};

inline constexpr VersionNumbers kLibraryVersion{1, 0, 19};
// The one kernel-driver version and card type the library works with.
inline constexpr VersionNumbers kRequiredDriverVersion{1, 0, 4};
inline constexpr long kRequiredCardType = 0;

// The library's own version.
VersionNumbers LibraryVersion();
// The kernel driver's version, asked for now: 0; -1 when the request fails (*out untouched).
int ReadDriverVersion(VersionNumbers* out);
// Card cardno's version register, read now; a card number outside 1..card count reads card 1.
// The bytes from the top: type, major, minor1, minor2. The read's result: 0, or -1 with every
// field 0.
int ReadCardVersion(long cardno, CardVersion* out);

// Library version, then the driver's (a failed request leaves the library's numbers in the
// comparison), then the type of cards 1..cards. 0 when all match, else the error code of the
// first mismatch: ERR_LIB_VERSION, ERR_DRIVER_VERSION or ERR_CARD_VERSION. Records nothing.
int32_t FirstVersionMismatch(int cards);
