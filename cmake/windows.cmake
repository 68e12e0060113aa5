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
                      "stb=/usr/include/stb" "Eigen=/usr/include/eigen3/Eigen"
                      "toml++=/usr/include/toml++" "date=/usr/include/date")
  string(REPLACE "=" ";" parts "${link}")
  list(GET parts 0 name)
  list(GET parts 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "${target} not found: run scripts/setup.sh")
  endif()
  file(CREATE_LINK ${target} ${TSSIM_THIRD_PARTY}/${name} SYMBOLIC)
endforeach()
foreach(target IN ITEMS nlohmann_json::nlohmann_json CLI11::CLI11 Eigen3::Eigen stb::image_write
                       tomlplusplus::tomlplusplus date::date)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TSSIM_THIRD_PARTY})
endforeach()
# As Debian's CMake package for the date library sets them.
set_target_properties(date::date PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS "ONLY_C_LOCALE=1;HAS_STRING_VIEW=1")

# SQLite and libxlsxwriter have no mingw package in Debian: built from
# Debian's source packages by scripts/windows-deps.sh (once; it does nothing
# when they are there). zlib is Debian's mingw package.
set(TSSIM_WINDOWS_DEPS ${PROJECT_BINARY_DIR}/windows-deps)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh ${TSSIM_WINDOWS_DEPS}
                RESULT_VARIABLE deps_status)
if(NOT deps_status EQUAL 0)
  message(FATAL_ERROR "scripts/windows-deps.sh failed: SQLite and libxlsxwriter for Windows")
endif()
find_package(ZLIB REQUIRED)
add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
  IMPORTED_LOCATION ${TSSIM_WINDOWS_DEPS}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${TSSIM_WINDOWS_DEPS}/include)
add_library(PkgConfig::XLSXWRITER STATIC IMPORTED)
set_target_properties(PkgConfig::XLSXWRITER PROPERTIES
  IMPORTED_LOCATION ${TSSIM_WINDOWS_DEPS}/lib/libxlsxwriter.a
  INTERFACE_INCLUDE_DIRECTORIES ${TSSIM_WINDOWS_DEPS}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
