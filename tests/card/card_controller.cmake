# The card controller: interlock table, words under concurrent change, checks and counters.
kvt_add_test(NAME card_controller_test WHITEBOX ENV "KVT6430_SIM=none"
  SOURCES card_controller_test.cpp ../api/recorded_errors.cpp)
