# The S-curve planning and period arithmetic and the custom ramp's walk, without the card.
kvt_add_test(NAME s_curve_math_test WHITEBOX ENV "KVT6430_SIM=none" SOURCES s_curve_math_test.cpp)
# The S-curve generator's gate, stops and refusals on one simulated card, without the worker.
kvt_add_test(NAME s_curve_generator_test WHITEBOX SIM "cards=1;clock=virtual"
  SOURCES s_curve_generator_test.cpp ../api/recorded_errors.cpp)
