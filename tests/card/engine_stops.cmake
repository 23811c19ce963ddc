# The command engine's stops, pause, resume and card FIFO run bits on two simulated cards.
kvt_add_test(NAME engine_stops_test TRACE WHITEBOX ENV "KVT6430_SIM=cards=2"
  SOURCES engine_stops_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
# The same end to end on one simulated card under the virtual clock.
kvt_add_test(NAME engine_stops_e2e_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES engine_stops_e2e_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
