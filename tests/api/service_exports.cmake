# The service exports (gear, handwheel, soft limits, position-error limit, input mode, tangential
# axis, PWM) end to end on the simulated card under the virtual clock.
kvt_add_test(NAME service_exports_test TRACE BLACKBOX SIM "cards=1;clock=virtual;encsrc=1.1:ext"
  SOURCES service_exports_test.cpp export_test_support.cpp error_file.cpp)
# What only the inside shows: the tangential settings in the hub's slot and the tangent settings,
# the interrupt factor taken away from an axis; under the virtual clock.
kvt_add_test(NAME service_exports_internal_test TRACE WHITEBOX SIM "cards=1;clock=virtual;encsrc=1.1:ext"
  SOURCES service_exports_internal_test.cpp stop_list_support.cpp error_file.cpp)
# Program threads switching followers and the PWM while a user routine calls service exports,
# in real time (run under TSan too).
kvt_add_test(NAME service_stress_test WHITEBOX SIM "cards=2;clock=real;encsrc=1.1:ext,2.1:ext"
  SOURCES service_stress_test.cpp stop_list_support.cpp error_file.cpp)
# Soft limits, in-position and position-error settings changing while the worker runs the passes.
kvt_add_test(NAME supervision_stress_test WHITEBOX SIM "cards=1;clock=real"
  SOURCES supervision_stress_test.cpp stop_list_support.cpp error_file.cpp)
# The supervision services from inside: count conversion, type bits, failed reads, settings.
kvt_add_test(NAME axis_supervision_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES axis_supervision_test.cpp stop_list_support.cpp error_file.cpp)
