# The worker thread: wait and dispatch on a scripted card, the interrupt bit tables.
kvt_add_test(NAME worker_dispatch_test WHITEBOX SIM "cards=2;clock=virtual"
  SOURCES worker_dispatch_test.cpp)
