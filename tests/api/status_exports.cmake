# The status, version, error and debug-variable exports end to end on one simulated card under
# the virtual clock, and the parts of them only reachable from inside.
kvt_add_test(NAME status_exports_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES status_exports_test.cpp export_test_support.cpp error_file.cpp)
kvt_add_test(NAME status_exports_internal_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES status_exports_internal_test.cpp stop_list_support.cpp error_file.cpp)
