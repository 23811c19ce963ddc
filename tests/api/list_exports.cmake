# The dwell, list-structure and list-control exports end to end on one simulated card under the
# virtual clock.
kvt_add_test(NAME list_exports_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES list_exports_test.cpp stop_list_support.cpp error_file.cpp)
