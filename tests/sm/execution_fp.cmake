# Floating-point formats, compare and convert of the execution unit.
gm_sc_test(test_sm_execution_fp_convert test_sm_execution_fp_convert.cpp)
gm_sc_test(test_sm_execution_fp_compare test_sm_execution_fp_compare.cpp)
gm_sc_test(test_sm_execution_fp_cvt test_sm_execution_fp_cvt.cpp)
