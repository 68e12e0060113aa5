# The Windows programs as tssim-<version>-windows-x86_64.zip: the programs,
# the README, the examples and the licence notices.
install(TARGETS tssim tssim-check tssim-sweep tssim-operate RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(DIRECTORY examples/chilled-water examples/studies examples/operation DESTINATION examples)
install(FILES doc/windows.md DESTINATION . RENAME README-windows.md)
# The notices of what the programs carry: the glyphs of GNU Unifont, the
# statically linked runtime (mingw-w64 with winpthreads, libstdc++ and
# libgcc) and the header-only libraries compiled in, from Debian's copyright
# files.
foreach(notice IN ITEMS "unifont" "mingw-w64-common" "gcc-mingw-w64-base" "libeigen3-dev"
                        "nlohmann-json3-dev" "libcli11-dev" "libstb-dev" "libtomlplusplus-dev"
                        "libz-mingw-w64-dev")
  install(FILES /usr/share/doc/${notice}/copyright DESTINATION licences RENAME ${notice}.txt)
endforeach()

# SQLite and libxlsxwriter, built from Debian's sources (scripts/windows-deps.sh).
install(FILES ${TSSIM_WINDOWS_DEPS}/licences/sqlite3.txt ${TSSIM_WINDOWS_DEPS}/licences/libxlsxwriter.txt
        DESTINATION licences)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tssim)
set(CPACK_PACKAGE_FILE_NAME tssim-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
