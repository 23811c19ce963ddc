kvt_add_test(NAME error_recorder_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/error_recorder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/command_names_test.cpp WHITEBOX)
