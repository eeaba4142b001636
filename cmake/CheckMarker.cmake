# cmake -P cmake/CheckMarker.cmake <built program image>
#
# The reader of the setup archive takes the first expand marker in the file,
# and its scan never steps back. So a program image is only usable in front
# of an archive when the marker occurs nowhere in it and no tail of it begins
# the marker; a first marker byte that is absent from the image's last 13
# bytes rules out the second. Fails (non-zero exit) otherwise.
#
# The marker is the byte-wise XOR of the two constants in
# archive/MarkerConstants.h, read from there so that this check and the
# program can never disagree.

cmake_minimum_required(VERSION 3.20)

set(image "${CMAKE_ARGV3}")
if(image STREQUAL "" OR NOT EXISTS "${image}")
  message(FATAL_ERROR "CheckMarker: no program image given or found: '${image}'")
endif()

set(header "${CMAKE_CURRENT_LIST_DIR}/../archive/MarkerConstants.h")
file(READ "${header}" text)

function(read_constant name out)
  string(REGEX MATCH "${name}\\[14\\] = {([^}]*)}" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "CheckMarker: ${name} not found in ${header}")
  endif()
  string(REGEX MATCHALL "0x[0-9A-Fa-f][0-9A-Fa-f]" bytes "${CMAKE_MATCH_1}")
  list(LENGTH bytes count)
  if(NOT count EQUAL 14)
    message(FATAL_ERROR "CheckMarker: ${name} has ${count} bytes, not 14")
  endif()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

read_constant(kMarkerConstantA first)
read_constant(kMarkerConstantB second)

# The marker as lower-case hex digits, as file(READ ... HEX) spells bytes.
set(marker "")
foreach(i RANGE 13)
  list(GET first ${i} a)
  list(GET second ${i} b)
  math(EXPR byte "${a} ^ ${b}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${byte}" 2 -1 digits)
  string(LENGTH "${digits}" width)
  if(width EQUAL 1)
    set(digits "0${digits}")
  endif()
  string(TOLOWER "${digits}" digits)
  string(APPEND marker "${digits}")
  if(i EQUAL 0)
    set(first_byte "${digits}")
  endif()
endforeach()

file(READ "${image}" content HEX)
string(LENGTH "${content}" digits_total)
math(EXPR size "${digits_total} / 2")

# A hex match counts only on a byte boundary (an even digit offset).
set(rest "${content}")
set(offset 0)
while(TRUE)
  string(FIND "${rest}" "${marker}" at)
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR odd "(${offset} + ${at}) % 2")
  if(odd EQUAL 0)
    math(EXPR where "(${offset} + ${at}) / 2")
    message(FATAL_ERROR
      "CheckMarker: the expand marker occurs in ${image} at byte ${where}; "
      "choose other constants in archive/MarkerConstants.h")
  endif()
  math(EXPR skip "${at} + 1")
  string(SUBSTRING "${rest}" ${skip} -1 rest)
  math(EXPR offset "${offset} + ${skip}")
endwhile()

set(tail_bytes 13)
if(size LESS tail_bytes)
  set(tail_bytes ${size})
endif()
math(EXPR tail_start "(${size} - ${tail_bytes}) * 2")
string(SUBSTRING "${content}" ${tail_start} -1 tail)
math(EXPR last "${tail_bytes} - 1")
if(tail_bytes GREATER 0)
  foreach(i RANGE ${last})
    math(EXPR pos "${i} * 2")
    string(SUBSTRING "${tail}" ${pos} 2 byte)
    if(byte STREQUAL first_byte)
      math(EXPR where "${size} - ${tail_bytes} + ${i}")
      message(FATAL_ERROR
        "CheckMarker: the first marker byte 0x${first_byte} occurs among the "
        "last 13 bytes of ${image} (at byte ${where}); a marker behind it "
        "would not be found")
    endif()
  endforeach()
endif()
