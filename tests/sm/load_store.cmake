# Load/store unit and its prefetcher, through the block harness with
# scripted local memory, data cache, wginfo channel and write-back unit.
gm_sc_test(test_sm_load_store_unit test_sm_load_store_unit.cpp)
gm_sc_test(test_sm_lsu_prefetch test_sm_lsu_prefetch.cpp)
