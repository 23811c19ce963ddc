// Declarations of the exported functions of start-up, the unload stops and the functions that do
// nothing, in the form of the public header.
#pragma once

#if defined(KVT_BUILDING_LIBRARY) && defined(__GNUC__)
// Declares the library's entry points with C linkage, so that C and C++ callers link to the same
// unmangled names; each returns an int. KVT_API keeps them visible in the shared library even when
// the build hides symbols by default, and it is empty for callers and for compilers without GNU
// attributes.
#define KVT_API __attribute__((visibility("default")))
#else
#define KVT_API
#endif
#define KVT_CALL

#ifdef __cplusplus
extern "C" {
#endif

// The explicit void matters to C callers: before C23, empty parentheses would leave the arguments
// unchecked.
KVT_API int KVT_CALL auto_set(void);
KVT_API int KVT_CALL init_board(void);
KVT_API int KVT_CALL get_max_axe(void);
KVT_API int KVT_CALL get_board_num(void);
KVT_API int KVT_CALL get_axe(int board);

KVT_API int KVT_CALL sudden_stop(int ch);
KVT_API int KVT_CALL sudden_stop_list(void);

KVT_API int KVT_CALL con_pmove_to(int ch, double pos);
KVT_API int KVT_CALL fast_pmove_to(int ch, double pos);
KVT_API int KVT_CALL con_linen_to(int num, int *chs, double *pos);
KVT_API int KVT_CALL fast_linen_to(int num, int *chs, double *pos);
KVT_API int KVT_CALL helical_move(int ch1, int ch2, int ch3, double cen1, double cen2, double angle, double pos3);
KVT_API int KVT_CALL change_pos(int ch, double pos);
KVT_API int KVT_CALL get_debug_dbvar(int index, double *value);
KVT_API int KVT_CALL write_reg(int ch, int reg, int value);
KVT_API int KVT_CALL read_reg(int ch, int reg, int *value);
KVT_API int KVT_CALL write_card_reg(int cardno, int reg, int value);
KVT_API int KVT_CALL read_card_reg(int cardno, int reg, int *value);
KVT_API int KVT_CALL set_getpos_mode(int ch, int mode);
KVT_API int KVT_CALL get_sys_var(int index, int *value);

#ifdef __cplusplus
}  // extern "C"
#endif
