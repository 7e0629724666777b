# Load/store path: local memory, write-back unit and data cache, each through
# the block harness; the data cache also against the real memory system.
gm_sc_test(test_sm_local_memory test_sm_local_memory.cpp)
gm_sc_test(test_sm_write_back_unit test_sm_write_back_unit.cpp)
gm_sc_test(test_sm_data_cache test_sm_data_cache.cpp)
gm_sc_test(test_sm_data_cache_memory test_sm_data_cache_memory.cpp)
