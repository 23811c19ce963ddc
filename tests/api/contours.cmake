# Lookahead contours end to end through the exports on one simulated card under the virtual clock.
kvt_add_test(NAME e2e_contours_test BLACKBOX SHARDS 4 SIM "cards=1;clock=virtual"
  SOURCES e2e_contours_test.cpp export_test_support.cpp error_file.cpp)
# Stops and pauses of contours from a second thread on the real clock (for the sanitizers).
kvt_add_test(NAME contour_stops_race_test BLACKBOX SIM "cards=1"
  SOURCES contour_stops_race_test.cpp export_test_support.cpp error_file.cpp)
# Contours without a profile of their own, with and without the knife following: the same binary
# in processes of their own, so that no part comes near the time limit under the sanitizers.
set_property(TEST e2e_contours_test APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-ContourProfiles*")
set(profiles_env "KVT_TEST_SCRATCH=${CMAKE_CURRENT_BINARY_DIR}/scratch;KVT6430_SIM=cards=1\\;clock=virtual")
add_test(NAME e2e_contour_profiles_test COMMAND e2e_contours_test --gtest_filter=ContourProfiles.*)
add_test(NAME e2e_contour_profiles_followed_test COMMAND e2e_contours_test --gtest_filter=ContourProfilesFollowed.*)
set_tests_properties(e2e_contour_profiles_test e2e_contour_profiles_followed_test PROPERTIES TIMEOUT 600
  ENVIRONMENT "${profiles_env}")
