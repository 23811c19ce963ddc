# The worker's questions to the driver per pass while lists play, from the simulator's trace.
kvt_add_test(NAME e2e_worker_requests_test BLACKBOX TRACE SIM "cards=1;clock=virtual"
  SOURCES e2e_worker_requests_test.cpp export_test_support.cpp error_file.cpp)
