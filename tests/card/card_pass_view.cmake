# The worker pass's shared answers of the driver's queue, against the simulated card's trace.
kvt_add_test(NAME card_pass_view_test TRACE SOURCES card_pass_view_test.cpp WHITEBOX ENV "KVT6430_SIM=cards=1")
