# Board start-up end to end on the simulated card (one present card at load; each test
# reconfigures the card set in its own process), without a device, and its internal steps.
kvt_add_test(NAME startup_test TRACE BLACKBOX SIM "cards=1" SOURCES startup_test.cpp error_file.cpp)
kvt_add_test(NAME startup_no_device_test BLACKBOX SIM "none" SOURCES startup_no_device_test.cpp error_file.cpp)
kvt_add_test(NAME startup_internal_test TRACE WHITEBOX SIM "cards=1" SOURCES startup_internal_test.cpp error_file.cpp)
