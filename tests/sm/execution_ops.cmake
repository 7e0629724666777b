# Single-cycle operations of the execution unit.
gm_sc_test(test_sm_execution_ops_lanes test_sm_execution_ops_lanes.cpp)
gm_sc_test(test_sm_execution_ops test_sm_execution_ops.cpp)
