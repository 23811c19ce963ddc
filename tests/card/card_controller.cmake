# The card controller: interlock table, words under concurrent change, checks and counters.
kvt_add_test(NAME card_controller_test WHITEBOX ENV "KVT6430_SIM=none"
  SOURCES card_controller_test.cpp ../api/recorded_errors.cpp)
# The checks that read the card, on the simulated card: two cards, found in the order 2, 1.
kvt_add_test(NAME card_controller_sim_test TRACE WHITEBOX
  SOURCES card_controller_sim_test.cpp ../api/recorded_errors.cpp)
set_property(TEST card_controller_sim_test APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "KVT6430_SIM=set:cards=2\\;switch=2,1")
