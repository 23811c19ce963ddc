# The command engine's settings and signal configuration on two simulated cards.
kvt_add_test(NAME engine_settings_test TRACE WHITEBOX ENV "KVT6430_SIM=cards=2"
  SOURCES engine_settings_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
