// The exported functions that are accepted and do nothing: they take their arguments, change
// nothing and return 0 (get_debug_dbvar: -1 for an index outside 1..10), also before auto_set.
#include "KVT6430.h"

namespace {
constexpr int kDebugDoubleVars = 10;
}  // namespace

extern "C" {

int con_pmove_to(int, double) { return 0; }
int fast_pmove_to(int, double) { return 0; }
int con_linen_to(int, int*, double*) { return 0; }
int fast_linen_to(int, int*, double*) { return 0; }
int helical_move(int, int, int, double, double, double, double) { return 0; }
int change_pos(int, double) { return 0; }
int set_getpos_mode(int, int) { return 0; }
int write_reg(int, int, int) { return 0; }
int read_reg(int, int, int*) { return 0; }
int write_card_reg(int, int, int) { return 0; }
int read_card_reg(int, int, int*) { return 0; }
int get_sys_var(int, int*) { return 0; }
// Writes nothing, whatever the index.
int get_debug_dbvar(int index, double*) { return index >= 1 && index <= kDebugDoubleVars ? 0 : -1; }

}  // extern "C"
