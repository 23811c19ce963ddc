# The feature hub on the simulated card with fake services: two cards, found in the order 2, 1.
kvt_add_test(NAME feature_hub_test TRACE WHITEBOX SOURCES feature_hub_test.cpp)
set_property(TEST feature_hub_test APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "KVT6430_SIM=set:cards=2\\;switch=2,1")
