# Inputs, outputs, the watchdog and card-mode lists end to end through the exports on one
# simulated card under the virtual clock, started as a program starts it.
kvt_add_test(NAME e2e_inputs_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_inputs_test.cpp export_test_support.cpp error_file.cpp)
kvt_add_test(NAME e2e_lists_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_lists_test.cpp export_test_support.cpp error_file.cpp)
# Axis and list bookkeeping (pauses, stops, list ends, homing, failed requests) end to end.
kvt_add_test(NAME e2e_bookkeeping_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_bookkeeping_test.cpp stop_list_support.cpp error_file.cpp)
