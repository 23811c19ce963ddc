kvt_add_test(NAME axis_units_test WHITEBOX SOURCES axis_units_test.cpp)
