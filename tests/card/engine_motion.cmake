# The command engine's dispatch, speed conversions and motion commands on two simulated cards.
kvt_add_test(NAME engine_motion_test TRACE WHITEBOX ENV "KVT6430_SIM=cards=2"
  SOURCES engine_motion_test.cpp engine_speed_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
