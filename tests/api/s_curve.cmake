# S-curve and custom-ramp point moves end to end through the exports on one simulated card.
kvt_add_test(NAME e2e_s_curve_test BLACKBOX SHARDS 3 SIM "cards=1;clock=virtual"
  SOURCES e2e_s_curve_test.cpp export_test_support.cpp error_file.cpp)
