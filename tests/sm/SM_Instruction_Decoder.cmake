# Instruction decoder: the plain decode function, the test encoder and its
# sample kernels, and the SystemC block.
gm_gtest(test_instruction_decode ${CMAKE_CURRENT_LIST_DIR}/test_instruction_decode.cpp)
gm_sc_test(test_decoder_block ${CMAKE_CURRENT_LIST_DIR}/test_decoder_block.cpp)
gm_gtest(test_kernel_encoder ${CMAKE_CURRENT_LIST_DIR}/test_kernel_encoder.cpp)
