kvt_add_test(NAME register_sets_test TRACE WHITEBOX ENV "KVT6430_SIM=cards=2"
  SOURCES register_sets_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
# Its own test driver stands in for the card: no simulated device.
kvt_add_test(NAME fifo_send_test TRACE WHITEBOX ENV "KVT6430_SIM=none"
  SOURCES fifo_send_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
