# The tangential follower driven directly on one simulated card.
kvt_add_test(NAME tangent_follower_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES tangent_follower_test.cpp ../api/recorded_errors.cpp)
