# Packs the sample's inputs once more and fails unless the result is byte
# for byte the package the build made.
#   cmake -DQKPACK=... -DEPOCH=... -DINPUTS=<list> -DEXPECTED=... -DOUTPUT=... -P repack_and_compare.cmake
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${EPOCH} "${QKPACK}" pack ${INPUTS}
          --output "${OUTPUT}"
  RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "qkpack pack failed (${packed})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${OUTPUT}"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "packing the same inputs again gave other bytes than ${EXPECTED}")
endif()
