# The list-item executor on the simulated card: two cards, found in the order 2, 1.
kvt_add_test(NAME list_item_executor_test TRACE WHITEBOX SIM "cards=2;switch=2,1"
  SOURCES list_item_executor_test.cpp ../api/recorded_errors.cpp)
# A driver of its own, whose queue fills up and which refuses packets: no simulated device.
kvt_add_test(NAME list_item_executor_fifo_test WHITEBOX ENV "KVT6430_SIM=none"
  SOURCES list_item_executor_fifo_test.cpp ../api/recorded_errors.cpp)
