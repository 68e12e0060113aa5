# What a Windows build needs besides its compiler. Included from the top
# CMakeLists.txt when WIN32.

# Only the programs: the tests run them under wine from the Linux build.
set(TSSIM_TESTS OFF CACHE BOOL "" FORCE)
set(TSSIM_BENCH OFF CACHE BOOL "" FORCE)
set(TSSIM_FUZZ OFF CACHE BOOL "" FORCE)

# mingw's own printf and strtod family (exact, like glibc's), not msvcrt's.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX)

# Header-only libraries get a directory of their own: /usr/include as a
# whole holds glibc's headers, which break the cross build.
set(TSSIM_THIRD_PARTY ${PROJECT_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${TSSIM_THIRD_PARTY})
foreach(link IN ITEMS "nlohmann=/usr/include/nlohmann" "CLI=/usr/include/CLI"
                      "stb=/usr/include/stb" "Eigen=/usr/include/eigen3/Eigen")
  string(REPLACE "=" ";" parts "${link}")
  list(GET parts 0 name)
  list(GET parts 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "${target} not found: run scripts/setup.sh")
  endif()
  file(CREATE_LINK ${target} ${TSSIM_THIRD_PARTY}/${name} SYMBOLIC)
endforeach()
foreach(target IN ITEMS nlohmann_json::nlohmann_json CLI11::CLI11 Eigen3::Eigen stb::image_write)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TSSIM_THIRD_PARTY})
endforeach()
