# Operand delivery: register bank and crossbar, register arbitrator,
# operand collector.
gm_sc_test(test_sm_register_bank test_sm_register_bank.cpp)
gm_sc_test(test_sm_register_arbitrator test_sm_register_arbitrator.cpp)
gm_sc_test(test_sm_operand_delivery test_sm_operand_delivery.cpp)
gm_sc_test(test_sm_operand_collector test_sm_operand_collector.cpp)
