# Tangential following end to end through the exports on one simulated card under the virtual clock.
kvt_add_test(NAME e2e_tangent_test BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES e2e_tangent_test.cpp export_test_support.cpp error_file.cpp)
