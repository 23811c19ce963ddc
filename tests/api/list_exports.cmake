# The dwell, list-structure and list-control exports end to end on one simulated card under the
# virtual clock.
kvt_add_test(NAME list_exports_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES list_exports_test.cpp stop_list_support.cpp error_file.cpp)
# The same exports called on the worker thread, as the user interrupt routine calls them.
kvt_add_test(NAME list_controls_worker_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES list_controls_worker_test.cpp stop_list_support.cpp error_file.cpp)
# The same exports racing on real time between the program's thread and the worker thread.
kvt_add_test(NAME list_controls_race_test TRACE WHITEBOX SIM "cards=1"
  SOURCES list_controls_race_test.cpp stop_list_support.cpp error_file.cpp)
