# Execution unit: frame, single-cycle path, pipeline, control flow and the
# multi-cycle operations.
gm_sc_test(test_sm_execution_unit test_sm_execution_unit.cpp)
