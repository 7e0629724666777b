# Runs a program of the model twice, once as it is and once with
# GPUMODEL_ALL_AWAKE=1 (no block or wrapper sleeps, every reader follows
# every wire), and requires the same output lines from both runs and exit
# status 0 from each: sleeping must change how fast the model runs, never
# what it simulates.
#
#   cmake -DPROGRAM=<path> [-DARGS="<arguments>"] [-DKEEP=<regex>]
#         -DNAME=<name> -P same_when_awake.cmake
#
# KEEP selects the lines compared (all of them when empty): leave out lines
# that carry wall-clock times. The two outputs are left as NAME.sleeping.txt
# and NAME.awake.txt in the working directory.
cmake_minimum_required(VERSION 3.16)
if(NOT PROGRAM OR NOT NAME)
  message(FATAL_ERROR "PROGRAM and NAME must be set")
endif()
separate_arguments(args UNIX_COMMAND "${ARGS}")

set(modes sleeping awake)
set(env_sleeping --unset=GPUMODEL_ALL_AWAKE)
set(env_awake GPUMODEL_ALL_AWAKE=1)
foreach(mode ${modes})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.${mode}.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_${mode}} ${PROGRAM} ${args}
                  OUTPUT_FILE ${out} ERROR_FILE ${out}.err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NAME} ${mode}: exit status ${rc}; output in ${out}")
  endif()
  if(KEEP)
    file(STRINGS ${out} lines_${mode} REGEX "${KEEP}")
  else()
    file(STRINGS ${out} lines_${mode})
  endif()
endforeach()

list(LENGTH lines_sleeping n_sleeping)
list(LENGTH lines_awake n_awake)
if(n_sleeping EQUAL 0)
  message(FATAL_ERROR "${NAME}: no line to compare")
endif()
if(NOT lines_sleeping STREQUAL lines_awake)
  set(i 0)
  foreach(line ${lines_sleeping})
    if(i GREATER_EQUAL n_awake)
      break()
    endif()
    list(GET lines_awake ${i} other)
    if(NOT line STREQUAL other)
      break()
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(first_sleeping "(none)")
  set(first_awake "(none)")
  if(i LESS n_sleeping)
    list(GET lines_sleeping ${i} first_sleeping)
  endif()
  if(i LESS n_awake)
    list(GET lines_awake ${i} first_awake)
  endif()
  message(FATAL_ERROR "${NAME}: sleeping and awake runs differ at compared line ${i}:\n"
                      "  sleeping: ${first_sleeping}\n  awake:    ${first_awake}\n"
                      "(${n_sleeping} and ${n_awake} lines compared)")
endif()
message(STATUS "${NAME}: ${n_sleeping} lines the same sleeping and awake")
