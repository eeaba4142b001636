# Every program of the Windows build runs on the C runtime in wincrt/, over
# KERNEL32 alone: no program imports a C runtime DLL, which Win32s, Windows
# NT 3.x and Windows 95 before OSR2 lack (msvcrt.dll), and which the
# compiler's own start-up code would bring in. What the link takes, in this
# order:
#   the start of the unwinder's frame table (wincrt/FrameStart.c for the
#   32-bit programs, gcc's crtbegin.o for the 64-bit ones), the program's
#   objects and libraries, then as one group the runtime,
#   libstdc++, libgcc and libgcc_eh (static; each calls into the others),
#   KERNEL32, and gcc's crtend.o (the end of the frame table).
# The runtime is searched before KERNEL32, so its import slot of
# CreateSemaphoreW (wincrt/Threads.c) takes the place of the system's.

foreach(part crtbegin crtend)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${part}.o
    OUTPUT_VARIABLE KLD_${part} OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${KLD_${part}}" OR NOT EXISTS "${KLD_${part}}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${part}.o")
  endif()
endforeach()

add_subdirectory(wincrt)

# The compiler's libraries. Debian built them for the compiler's default
# processor; where that is not the one the build is for (KLD_CPU, the 486
# of the 32-bit toolchain), the members the programs link that need more
# are built again from GCC's source, Debian's package gcc-N-source, and
# the link takes copies of the archives holding them
# (scripts/rebuild-gcc-runtime; the test windows/gcc-runtime proves that
# the same build for the default processor gives Debian's very members).
option(KLD_STOCK_GCC_RUNTIME
       "Link the compiler's libraries as Debian built them (the 32-bit programs then need a Pentium Pro)"
       OFF)
set(KLD_GCC_RUNTIME_LIBRARIES -lstdc++ -lgcc -lgcc_eh)
set(KLD_GCC_RUNTIME_ARCHIVES "")
if(KLD_CPU AND NOT KLD_STOCK_GCC_RUNTIME)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/rebuild-gcc-runtime
            --cxx ${CMAKE_CXX_COMPILER} --find-source
    OUTPUT_VARIABLE KLD_GCC_SOURCE OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE found)
  if(NOT found EQUAL 0)
    message(FATAL_ERROR
      "${KLD_GCC_SOURCE}: the programs for the ${KLD_CPU} need it to build "
      "the compiler's libraries for that processor (scripts/install-deps "
      "installs it; -DKLD_STOCK_GCC_RUNTIME=ON links Debian's as they are)")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/gcc-runtime/${KLD_CPU}-${KLD_TUNE}")
  set(KLD_GCC_RUNTIME_ARCHIVES ${dir}/libstdc++.a ${dir}/libgcc.a ${dir}/libgcc_eh.a)
  add_custom_command(
    OUTPUT ${KLD_GCC_RUNTIME_ARCHIVES}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/rebuild-gcc-runtime
            --cxx ${CMAKE_CXX_COMPILER} --cc ${CMAKE_C_COMPILER}
            --source ${KLD_GCC_SOURCE} --cpu ${KLD_CPU} --tune ${KLD_TUNE} ${dir}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/rebuild-gcc-runtime ${KLD_GCC_SOURCE}
    COMMENT "Building the compiler's library members for the ${KLD_CPU}"
    VERBATIM)
  add_custom_target(kld_gcc_runtime DEPENDS ${KLD_GCC_RUNTIME_ARCHIVES})
  set(KLD_GCC_RUNTIME_LIBRARIES ${KLD_GCC_RUNTIME_ARCHIVES})
endif()
list(JOIN KLD_GCC_RUNTIME_LIBRARIES " " KLD_GCC_RUNTIME_LINK)
set_target_properties(kld_wincrt PROPERTIES
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/wincrt")
set(KLD_WINCRT_ARCHIVE "${CMAKE_BINARY_DIR}/wincrt/libkld_wincrt.a")
# Named as undefined before its archive, the register function is taken at
# that place in the link: its .eh_frame comes first.
if(TARGET kld_frame_start)
  set(KLD_FRAME_START_ARCHIVE "${CMAKE_BINARY_DIR}/wincrt/libkld_frame_start.a")
  set(KLD_FRAME_START
      "-Wl,--undefined=___gcc_register_frame ${KLD_FRAME_START_ARCHIVE}")
else()
  set(KLD_FRAME_START "${KLD_crtbegin}")
endif()

# Only the DLLs a program names itself (the toolchain's default list
# would offer ten).
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
# Beside each program the link writes its map (PROGRAM.map): what each
# part of the image came from, which scripts/check-cpu reads.
# The runtime's __cxa_demangle (wincrt/Demangle.c) is asked for before
# anything is searched: libstdc++ would take its own along with the handler
# of std::terminate that calls it, in the same search.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KLD_DEMANGLER ___cxa_demangle)
else()
  set(KLD_DEMANGLER __cxa_demangle)
endif()
foreach(lang C CXX)
  string(REPLACE "<FLAGS>"
         "<FLAGS> -Wl,-Map=<TARGET>.map -static -nostdlib -Wl,--undefined=${KLD_DEMANGLER} ${KLD_FRAME_START}"
         CMAKE_${lang}_LINK_EXECUTABLE "${CMAKE_${lang}_LINK_EXECUTABLE}")
  string(REPLACE "<LINK_LIBRARIES>"
         "<LINK_LIBRARIES> -Wl,--start-group ${KLD_WINCRT_ARCHIVE} ${KLD_GCC_RUNTIME_LINK} -Wl,--end-group -lkernel32 ${KLD_crtend}"
         CMAKE_${lang}_LINK_EXECUTABLE "${CMAKE_${lang}_LINK_EXECUTABLE}")
endforeach()

# Every executable of the build (called at the end of the top CMakeLists):
# built after the runtime and linked again when it changes.
function(kld_link_windows_runtime directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE kld_wincrt)
      if(KLD_FRAME_START_ARCHIVE)
        add_dependencies(${target} kld_frame_start)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
                     ${KLD_FRAME_START_ARCHIVE})
      endif()
      if(KLD_GCC_RUNTIME_ARCHIVES)
        add_dependencies(${target} kld_gcc_runtime)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
                     ${KLD_GCC_RUNTIME_ARCHIVES})
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kld_link_windows_runtime("${subdirectory}")
  endforeach()
endfunction()
