# SM front end against the real instruction channel: the instruction wrapper,
# the bus and bank 0 behind the instruction cache, alone and together with
# the workgroup initializer, fetch unit, decoder and instruction buffer.
gm_sc_test(test_sm_icache_memory test_sm_icache_memory.cpp)
gm_sc_test(test_sm_frontend_memory test_sm_frontend_memory.cpp)
