# Prints where a start-up program's image ends (the end of its last section's
# raw data) and fails when the file holds anything behind it: the package
# data is appended at exactly that offset. With LIMIT, an image that ends
# beyond LIMIT bytes fails the build too.
#   cmake -DFILE=<exe> -DNAME=<target> [-DLIMIT=<bytes>] -P print_image_end.cmake

file(READ "${FILE}" head HEX LIMIT 4096)

function(read_le out offset bytes)
  set(value "")
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${head}" ${at} 2 byte)
    set(value "${byte}${value}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

read_le(pe 60 4)
read_le(sections "${pe} + 6" 2)
math(EXPR table "${pe} + 248")
set(best 0)
set(image_end 0)
if(sections GREATER 0)
  math(EXPR last "${sections} - 1")
  foreach(i RANGE ${last})
    math(EXPR entry "${table} + ${i} * 40")
    read_le(raw_size "${entry} + 16" 4)
    read_le(raw_pointer "${entry} + 20" 4)
    if(raw_pointer GREATER best)
      set(best ${raw_pointer})
      math(EXPR image_end "${raw_pointer} + ${raw_size}")
    endif()
  endforeach()
endif()

file(SIZE "${FILE}" file_size)
message(NOTICE "imageEnd of ${NAME}: ${image_end} bytes")
if(NOT file_size EQUAL image_end)
  message(FATAL_ERROR "${NAME}: the file is ${file_size} bytes but its image ends at ${image_end}; "
    "an overlay or debug data follows the last section.")
endif()
if(DEFINED LIMIT AND image_end GREATER LIMIT)
  math(EXPR over "${image_end} - ${LIMIT}")
  message(FATAL_ERROR "${NAME}: the image ends at ${image_end} bytes, ${over} bytes above its "
    "limit of ${LIMIT}.")
endif()
