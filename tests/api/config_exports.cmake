# The axis configuration exports: their checks, nodes and stored settings from inside, and their
# effect on the simulated card under the virtual clock.
kvt_add_test(NAME config_exports_test TRACE WHITEBOX SIM "cards=1"
  SOURCES config_exports_test.cpp recorded_errors.cpp)
kvt_add_test(NAME config_exports_card_test TRACE WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES config_exports_card_test.cpp recorded_errors.cpp)
