# The device layer: wire format against a capturing device, behaviour against the simulated card.
kvt_add_test(NAME device_wire_test SOURCES device_wire_test.cpp WHITEBOX ENV "KVT6430_SIM=none")
kvt_add_test(NAME device_layer_test TRACE SOURCES device_layer_test.cpp WHITEBOX ENV "KVT6430_SIM=cards=1")
