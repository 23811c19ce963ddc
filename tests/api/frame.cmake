# The export frame: as the exports meet it on the simulated card, and its parts from inside.
kvt_add_test(NAME frame_test TRACE BLACKBOX SIM "cards=1" SOURCES frame_test.cpp error_file.cpp)
kvt_add_test(NAME frame_entry_test TRACE WHITEBOX SIM "cards=1"
  SOURCES frame_entry_test.cpp recorded_errors.cpp)
