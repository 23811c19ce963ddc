// Compiled, never linked: KVT6430.h as C++ sees it, every export's address taken (change_accel with
// its C++ linkage), and the types that differ from plain int arguments pinned.
#include <iterator>
#include <type_traits>

#include "KVT6430.h"

using KvtAnyFunction = void (*)();

#define KVT_EXPORT(name) reinterpret_cast<KvtAnyFunction>(&name),
extern const KvtAnyFunction kvt_cxx_exports[];
const KvtAnyFunction kvt_cxx_exports[] = {
#include "export_names.inc"
    reinterpret_cast<KvtAnyFunction>(&change_accel),
};
#undef KVT_EXPORT

static_assert(std::size(kvt_cxx_exports) == 189);

// Double results, long arguments, the callback, the byte argument and the C++ export.
static_assert(std::is_same_v<decltype(&get_conspeed), double (*)(int)>);
static_assert(std::is_same_v<decltype(&get_vector_conspeed), double (*)()>);
static_assert(std::is_same_v<decltype(&get_rate), double (*)(int)>);
static_assert(std::is_same_v<decltype(&get_encoder), int (*)(int, long*)>);
static_assert(std::is_same_v<decltype(&get_done_source), int (*)(int, long*)>);
static_assert(std::is_same_v<decltype(&get_lib_ver), int (*)(long*, long*, long*)>);
static_assert(std::is_same_v<decltype(&get_sys_ver), int (*)(long*, long*, long*)>);
static_assert(std::is_same_v<decltype(&get_card_ver), int (*)(long, long*, long*, long*, long*)>);
static_assert(std::is_same_v<decltype(&enable_handwheel), int (*)(long, int, int)>);
static_assert(std::is_same_v<decltype(&enable_softlimit), int (*)(long, int)>);
static_assert(std::is_same_v<KVT_ISR_ROUTINE, void (*)()>);
static_assert(std::is_same_v<decltype(&set_isr_routine), int (*)(KVT_ISR_ROUTINE)>);
static_assert(std::is_same_v<decltype(&Outport), int (*)(int, unsigned char)>);
static_assert(std::is_same_v<decltype(&change_accel), int (*)(int, double)>);
