// Compiled, never linked: every C export of the ordinal table must be declared by KVT6430.h with a
// prototype and C linkage, and the header must stand alone in strict C11.
#include "KVT6430.h"

typedef void (*KvtAnyFunction)(void);

#define KVT_EXPORT(name) (KvtAnyFunction)&name,
extern const KvtAnyFunction kvt_c_exports[];
const KvtAnyFunction kvt_c_exports[] = {
#include "export_names.inc"
};
#undef KVT_EXPORT

_Static_assert(sizeof kvt_c_exports / sizeof kvt_c_exports[0] == 188,
               "the ordinal table holds 188 C exports besides change_accel");
