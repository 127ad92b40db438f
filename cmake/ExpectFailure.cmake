# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -D CMD="prog|arg|..." -D MESSAGE=regex -P ExpectFailure.cmake
# Passes when the command fails (non-zero status) and its output matches
# MESSAGE; the arguments of CMD are separated by "|".
string(REPLACE "|" ";" _cmd "${CMD}")
execute_process(COMMAND ${_cmd} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(_rc EQUAL 0)
  message(FATAL_ERROR "expected a failure, the command succeeded:\n${_out}${_err}")
endif()
if(NOT "${_out}${_err}" MATCHES "${MESSAGE}")
  message(FATAL_ERROR "expected \"${MESSAGE}\" in the output (status ${_rc}):\n${_out}${_err}")
endif()
message(STATUS "failed as expected (status ${_rc})")
