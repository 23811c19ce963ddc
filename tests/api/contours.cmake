# Lookahead contours end to end through the exports on one simulated card under the virtual clock.
kvt_add_test(NAME e2e_contours_test BLACKBOX SHARDS 8 SIM "cards=1;clock=virtual"
  SOURCES e2e_contours_test.cpp export_test_support.cpp error_file.cpp)
# Stops and pauses of contours from a second thread on the real clock (for the sanitizers).
kvt_add_test(NAME contour_stops_race_test BLACKBOX SIM "cards=1"
  SOURCES contour_stops_race_test.cpp export_test_support.cpp error_file.cpp)
# List stops made inside the worker's play of one record, at the points a second thread's stop may land.
kvt_add_test(NAME list_stop_interleaving_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES list_stop_interleaving_test.cpp stop_list_support.cpp error_file.cpp)
