# Install rules for what users get beside the programs, and the Debian
# package made from them with `cpack -G DEB` in the build folder.
#
# The programs install themselves: bin/trawl (host/launcher), bin/zvx
# (tools/zvx) and the command module at lib/zovix/trawl.so (trawl/), where
# the launcher looks for it, ../lib/zovix/ beside its own folder.

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/docs/man/trawl.1 ${PROJECT_SOURCE_DIR}/docs/man/zvx.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads a command's completion from a file named as the
# command, on first use.
install(FILES ${PROJECT_SOURCE_DIR}/completion/trawl.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME trawl)
install(FILES ${PROJECT_SOURCE_DIR}/completion/zvx.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME zvx)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/hashed-file-format.md
              ${PROJECT_SOURCE_DIR}/docs/host.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)

# --- Debian package ----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trawl)
set(CPACK_PACKAGE_VENDOR "trawl maintainers")
set(CPACK_PACKAGE_CONTACT "trawl maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "trawl finds every record and every line that holds a string in Zovix hashed\n\
files (all records, named keys, a select list, a dictionary), in plain files\n\
and in directory trees, and prints a paged report, a list or raw lines.\n\
zvx creates, fills, reads, lists and checks hashed files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "trawl maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Directories the package owns must not be group-writable.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(TRAWL_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(TRAWL_DPKG_SHLIBDEPS)
if(TRAWL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
