# The motion exports end to end on the simulated card under the virtual clock (each case in its
# own process), and from inside: position table, interlocks, list admission, configuration.
kvt_add_test(NAME motion_exports_test BLACKBOX SIM "cards=1;clock=virtual"
  SOURCES motion_exports_test.cpp error_file.cpp)
