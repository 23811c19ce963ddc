kvt_add_test(NAME config_file_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_file_test.cpp WHITEBOX)
