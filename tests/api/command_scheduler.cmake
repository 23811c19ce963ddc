# The command scheduler on the simulated card: two cards, found in the order 2, 1.
kvt_add_test(NAME command_scheduler_test TRACE WHITEBOX
  SOURCES command_scheduler_test.cpp recorded_errors.cpp)
set_property(TEST command_scheduler_test APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "KVT6430_SIM=set:cards=2\\;switch=2,1")
