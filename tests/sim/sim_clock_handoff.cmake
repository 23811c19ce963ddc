# Hand-offs of the virtual clock between the test thread and many registered threads.
kvt_add_test(NAME sim_clock_handoff_test SOURCES sim_clock_handoff_test.cpp LINK kvtsim SIM "cards=1;clock=virtual")
