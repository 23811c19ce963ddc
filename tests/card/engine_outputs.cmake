# The command engine's outputs: direct output words, output packets and host ports, on two simulated cards.
kvt_add_test(NAME engine_outputs_test TRACE WHITEBOX ENV "KVT6430_SIM=cards=2"
  SOURCES engine_outputs_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
