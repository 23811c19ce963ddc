kvt_add_test(NAME command_list_test WHITEBOX SOURCES command_list_test.cpp recorded_errors.cpp)
