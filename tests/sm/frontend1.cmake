# SM front end: workgroup initializer, instruction cache, fetch unit and
# instruction buffer, each through the block harness.
gm_sc_test(test_sm_workgroup_initializer test_sm_workgroup_initializer.cpp)
gm_sc_test(test_sm_instruction_buffer test_sm_instruction_buffer.cpp)
gm_sc_test(test_sm_instruction_fetch_unit test_sm_instruction_fetch_unit.cpp)
gm_sc_test(test_sm_instruction_cache test_sm_instruction_cache.cpp)
