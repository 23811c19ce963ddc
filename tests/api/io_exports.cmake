# Card inputs and outputs, host ports, the card's switch, the watchdog and the command counter end
# to end on the simulated card under the virtual clock.
kvt_add_test(NAME io_exports_test TRACE BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES io_exports_test.cpp export_test_support.cpp error_file.cpp)
