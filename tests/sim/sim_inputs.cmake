# The simulated card's inputs, outputs and card services under the virtual clock.
kvt_add_test(NAME sim_inputs_test
             SOURCES sim_inputs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_fifo_support.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_client.cpp LINK kvtsim
             SIM "cards=1;clock=virtual")
kvt_add_test(NAME sim_services_test SOURCES sim_services_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_client.cpp
             LINK kvtsim SIM "cards=1;clock=virtual")
kvt_add_test(NAME sim_encoder_test SOURCES sim_encoder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_client.cpp
             LINK kvtsim SIM "cards=2;clock=virtual")
