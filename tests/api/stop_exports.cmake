# The axis stops, pause and resume end to end on two simulated cards under the virtual clock.
kvt_add_test(NAME stop_exports_test TRACE WHITEBOX SIM "cards=2;clock=virtual"
  SOURCES stop_exports_test.cpp stop_list_support.cpp error_file.cpp)
