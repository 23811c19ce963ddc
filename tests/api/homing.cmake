# Homing end to end through the exports on two simulated cards under the virtual clock.
kvt_add_test(NAME e2e_homing_test TRACE WHITEBOX SIM "cards=2;clock=virtual"
  SOURCES e2e_homing_test.cpp stop_list_support.cpp error_file.cpp)
