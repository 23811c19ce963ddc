# The worker thread: wait and dispatch on a scripted card, the interrupt bit tables.
kvt_add_test(NAME worker_dispatch_test WHITEBOX SIM "cards=2;clock=virtual"
  SOURCES worker_dispatch_test.cpp)
# The worker thread on one simulated card under the virtual clock.
kvt_add_test(NAME worker_card_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES worker_card_test.cpp stop_list_support.cpp error_file.cpp)
# The worker in real time beside two program threads and a user routine.
kvt_add_test(NAME worker_stress_test TRACE WHITEBOX SIM "cards=2;clock=real"
  SOURCES worker_stress_test.cpp stop_list_support.cpp error_file.cpp)
