# Builds the sample's description once more and fails unless the result is
# byte for byte the package the build made.
#   cmake -DQKPACK=... -DEPOCH=... -DARGS=<list> -DEXPECTED=... -DOUTPUT=... -P repack_and_compare.cmake
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${EPOCH} "${QKPACK}" ${ARGS}
          --output "${OUTPUT}"
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "qkpack build failed (${built})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${OUTPUT}"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "building the same description again gave other bytes than ${EXPECTED}")
endif()
