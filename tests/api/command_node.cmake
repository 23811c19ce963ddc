kvt_add_test(NAME command_node_test WHITEBOX SOURCES command_node_test.cpp recorded_errors.cpp)
