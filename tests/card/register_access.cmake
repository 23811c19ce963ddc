kvt_add_test(NAME register_access_test TRACE WHITEBOX ENV "KVT6430_SIM=cards=2"
  SOURCES register_access_test.cpp register_test_fixture.cpp ../api/recorded_errors.cpp)
