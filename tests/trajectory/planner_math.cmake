# The host planners' arithmetic as pure functions, without the card.
kvt_add_test(NAME planner_math_test WHITEBOX ENV "KVT6430_SIM=none" SOURCES planner_math_test.cpp)
# The motion interpreter's records on one simulated card: degenerate and non-finite input, the
# list controls' state, the empty-slice rule.
kvt_add_test(NAME motion_interpreter_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES motion_interpreter_test.cpp ../api/recorded_errors.cpp)
# The segment ring and the contour builders, without the card.
kvt_add_test(NAME contour_builder_test WHITEBOX ENV "KVT6430_SIM=none" SOURCES contour_builder_test.cpp)
# The lookahead planner's rules and its steps over the ring, on one simulated card.
kvt_add_test(NAME lookahead_planner_test WHITEBOX SIM "cards=1;clock=virtual" SOURCES lookahead_planner_test.cpp)
# The tangential follower's headings and turn spread.
kvt_add_test(NAME tangent_math_test WHITEBOX ENV "KVT6430_SIM=none" SOURCES tangent_math_test.cpp)
