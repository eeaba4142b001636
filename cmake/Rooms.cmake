# The rooms of the source tree. Each room is a library that sees only its own
# headers and those of the rooms it depends on: the compiler is offered each
# room's headers through a folder of links in the build tree
# (<build>/rooms/<target>/), never through the source root, so a source that
# includes a header of a room it does not depend on fails to build.
#
#   kld_room(<target> PATHS <folders or files> [SOURCES <files>]
#            [DEPENDS <rooms or libraries>] [INTERFACE])
#
# PATHS are relative to the source root and appear under the same names in
# the room's view ("archive" makes "archive/Layout.h" includable).

function(kld_room target)
  cmake_parse_arguments(ROOM "INTERFACE" "" "PATHS;SOURCES;DEPENDS" ${ARGN})
  set(view "${CMAKE_BINARY_DIR}/rooms/${target}")
  file(REMOVE_RECURSE "${view}")
  file(MAKE_DIRECTORY "${view}")
  foreach(path IN LISTS ROOM_PATHS)
    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${path}")
      message(FATAL_ERROR "kld_room(${target}): no ${path} in the source tree")
    endif()
    get_filename_component(parent "${view}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${path}" "${view}/${path}" SYMBOLIC)
  endforeach()
  if(ROOM_INTERFACE)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${view}")
    target_link_libraries(${target} INTERFACE ${ROOM_DEPENDS})
  else()
    add_library(${target} STATIC ${ROOM_SOURCES} "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    target_include_directories(${target} PUBLIC "${view}")
    target_link_libraries(${target} PUBLIC ${ROOM_DEPENDS})
  endif()
endfunction()

# The sources of a room folder (not its subfolders unless named).
function(kld_room_sources out)
  set(globs "")
  foreach(folder IN LISTS ARGN)
    list(APPEND globs "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
