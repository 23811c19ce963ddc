// Library, driver and card versions and the shared version check.
#include "api/versions.h"

#include "card/card_system.h"
#include "card/register_map.h"
#include "kvt_codes.h"

// Gathers the library, driver and card version numbers and compares them with the required ones in
// that order. FirstVersionMismatch returns the error code of the first difference, or 0 when
// everything matches.
VersionNumbers LibraryVersion() { return kLibraryVersion; }

int ReadDriverVersion(VersionNumbers* out) {
  int major = 0, minor = 0, build = 0;
  // The caller's numbers are replaced only on success; FirstVersionMismatch relies on that.
  if (out == nullptr || theCardSystem.GetDriverVersion(&major, &minor, &build) != 0) return -1;
  *out = VersionNumbers{major, minor, build};
  return 0;
}

int ReadCardVersion(long cardno, CardVersion* out) {
  if (out == nullptr) return -1;
  // A card number out of range reads card 1 instead of failing.
  const int card = cardno >= 1 && cardno <= theCardSystem.GetCardCount() ? static_cast<int>(cardno) : 1;
  int raw = 0;
  const int result = theCardSystem.Controller().ReadCardRegister(card, CARD_REG_VERSION, &raw);
  const auto word = static_cast<uint32_t>(raw);
  // One byte per field: 0x01020304 gives type 1, major 2, minor1 3, minor2 4.
  out->type = (word >> 24) & 0xFF;
  out->major = (word >> 16) & 0xFF;
  out->minor1 = (word >> 8) & 0xFF;
  out->minor2 = word & 0xFF;
  return result;
}

int32_t FirstVersionMismatch(int cards) {
  VersionNumbers version = LibraryVersion();
  if (!(version == kLibraryVersion)) return ERR_LIB_VERSION;
  ReadDriverVersion(&version);  // a failed request keeps the library's numbers, which mismatch
  if (!(version == kRequiredDriverVersion)) return ERR_DRIVER_VERSION;
  for (int card = 1; card <= cards; ++card) {
    CardVersion cardVersion;
    ReadCardVersion(card, &cardVersion);
    // Only the type byte decides; the other card numbers are not compared.
    if (cardVersion.type != kRequiredCardType) return ERR_CARD_VERSION;
  }
  return 0;
}
