# Issue and dispatch blocks of the SM front end: dependency check, warp
# scheduler, warp dispatcher and SIMT stack.
gm_sc_test(test_sm_warp_dispatcher test_sm_warp_dispatcher.cpp)
gm_sc_test(test_sm_warp_scheduler test_sm_warp_scheduler.cpp)
gm_sc_test(test_sm_simt_stack test_sm_simt_stack.cpp)
gm_sc_test(test_sm_dependency_check test_sm_dependency_check.cpp)
