# Inputs, outputs, the watchdog and card-mode lists end to end through the exports on one
# simulated card under the virtual clock, started as a program starts it.
kvt_add_test(NAME e2e_inputs_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_inputs_test.cpp export_test_support.cpp error_file.cpp)
kvt_add_test(NAME e2e_lists_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_lists_test.cpp export_test_support.cpp error_file.cpp)
kvt_add_test(NAME e2e_host_lists_test BLACKBOX SHARDS 2 SIM "cards=1;clock=virtual"
  SOURCES e2e_host_lists_test.cpp export_test_support.cpp error_file.cpp)
# Gear and handwheel following, latch and compare end to end: the gear's master input wired to
# axis 2, and both cards' handwheels turned by the test.
kvt_add_test(NAME e2e_gear_test TRACE BLACKBOX SIM "cards=1;clock=virtual;encsrc=1.1:axis2"
  SOURCES e2e_gear_test.cpp export_test_support.cpp error_file.cpp)
kvt_add_test(NAME e2e_handwheel_test TRACE BLACKBOX SIM "cards=2;clock=virtual;encsrc=1.1:ext,2.1:ext"
  SOURCES e2e_handwheel_test.cpp export_test_support.cpp error_file.cpp)
# Axis and list bookkeeping (pauses, stops, list ends, homing, failed requests) end to end.
kvt_add_test(NAME e2e_bookkeeping_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_bookkeeping_test.cpp stop_list_support.cpp error_file.cpp)
kvt_add_test(NAME e2e_folded_ticks_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_folded_ticks_test.cpp export_test_support.cpp error_file.cpp)
# Soft limits and the position-error limit end to end on one simulated card.
kvt_add_test(NAME e2e_soft_limits_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_soft_limits_test.cpp export_test_support.cpp error_file.cpp)
# In-position correction end to end on one simulated card.
kvt_add_test(NAME e2e_in_position_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_in_position_test.cpp export_test_support.cpp error_file.cpp)
