# Floating-point formats, compare and convert of the execution unit.
gm_sc_test(test_sm_execution_fp_convert test_sm_execution_fp_convert.cpp)
gm_sc_test(test_sm_execution_fp_compare test_sm_execution_fp_compare.cpp)
gm_sc_test(test_sm_execution_fp_cvt test_sm_execution_fp_cvt.cpp)

# The conversion tests again, with the floating-point unit built without
# optimisation (nothing inlined) and linked after another unit that uses the
# format constants: the conversions may not depend on which unit's copy of
# a helper the linker keeps, nor on inlining.
foreach(test fp_convert fp_cvt)
  add_executable(test_sm_execution_${test}_unoptimised
    ${CMAKE_CURRENT_LIST_DIR}/test_sm_execution_fp_first_unit.cpp
    ${PROJECT_SOURCE_DIR}/src/sm/SM_Execution_Unit_fp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sm_execution_${test}.cpp)
  target_compile_options(test_sm_execution_${test}_unoptimised PRIVATE -O0)
  target_link_libraries(test_sm_execution_${test}_unoptimised PRIVATE test_support_sc GTest::gtest)
  add_test(NAME test_sm_execution_${test}_unoptimised COMMAND test_sm_execution_${test}_unoptimised)
  set_tests_properties(test_sm_execution_${test}_unoptimised PROPERTIES TIMEOUT 300)
endforeach()
