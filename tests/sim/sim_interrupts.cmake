# Interrupts of the simulated card: under the virtual clock, and the real-time runner.
kvt_add_test(NAME sim_interrupts_test SOURCES sim_interrupts_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_client.cpp
             LINK kvtsim SIM "cards=2;clock=virtual")
kvt_add_test(NAME sim_interrupts_real_time_test SOURCES sim_interrupts_real_time_test.cpp
             ${CMAKE_CURRENT_LIST_DIR}/sim_client.cpp LINK kvtsim SIM "cards=1")
