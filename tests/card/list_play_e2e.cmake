# Card-mode lists played end to end on one simulated card under the virtual clock.
kvt_add_test(NAME list_play_e2e_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES list_play_e2e_test.cpp ../api/recorded_errors.cpp)
