# The S-curve planning and period arithmetic and the custom ramp's walk, without the card.
kvt_add_test(NAME s_curve_math_test WHITEBOX ENV "KVT6430_SIM=none" SOURCES s_curve_math_test.cpp)
