# The card-system object: counts, maps, rounding and the position table.
kvt_add_test(NAME card_system_test SOURCES card_system_test.cpp WHITEBOX)
