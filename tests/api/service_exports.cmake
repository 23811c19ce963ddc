# The service exports (gear, handwheel, soft limits, position-error limit, input mode, tangential
# axis, PWM) end to end on the simulated card under the virtual clock.
kvt_add_test(NAME service_exports_test BLACKBOX SIM "cards=1;clock=virtual;encsrc=1.1:ext"
  SOURCES service_exports_test.cpp export_test_support.cpp error_file.cpp)
