# The command engine's moves end to end on one simulated card under the virtual clock.
kvt_add_test(NAME engine_e2e_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES engine_e2e_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
