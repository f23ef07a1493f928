# Install rules for what users get beside the programs, and the Debian
# package made from them with `cpack -G DEB` in the build folder.
#
# The programs install themselves: bin/trawl (host/launcher), bin/zvx
# (tools/zvx) and the command module at lib/zovix/commands/trawl.so (trawl/),
# where the launcher looks for it, ../lib/zovix/commands/ beside its own
# folder. That folder is not one ldconfig reads, so the package runs no
# ldconfig.

include(GNUInstallDirs)

# --- Man pages, gzipped as Debian installs them ------------------------------
set(trawl_man_pages trawl.1 zvx.1)
set(trawl_man_gz)
foreach(page ${trawl_man_pages})
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    # -n: no name or time stamp inside, so the package is reproducible.
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}
    VERBATIM)
  list(APPEND trawl_man_gz ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${trawl_man_gz})
install(FILES ${trawl_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Shell completions -----------------------------------------------------------
# bash-completion loads a command's completion from a file named as the
# command, on first use.
install(FILES ${PROJECT_SOURCE_DIR}/completion/trawl.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME trawl)
install(FILES ${PROJECT_SOURCE_DIR}/completion/zvx.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME zvx)
# zsh and fish look in their vendor folders.
install(FILES ${PROJECT_SOURCE_DIR}/completion/_trawl ${PROJECT_SOURCE_DIR}/completion/_zvx
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/trawl.fish ${PROJECT_SOURCE_DIR}/completion/zvx.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)

# --- Documentation: /usr/share/doc/trawl, laid out as in the source tree ---------
# so the documents' links to each other work where they are installed. The
# README's links to the man pages point at the installed pages instead.
set(trawl_doc_dir ${CMAKE_INSTALL_DOCDIR})
file(READ ${PROJECT_SOURCE_DIR}/README.md trawl_readme)
string(REPLACE "](docs/man/trawl.1)" "](../../man/man1/trawl.1.gz)" trawl_readme "${trawl_readme}")
string(REPLACE "](docs/man/zvx.1)" "](../../man/man1/zvx.1.gz)" trawl_readme "${trawl_readme}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/README.md "${trawl_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${PROJECT_BINARY_DIR}/doc/README.md DESTINATION ${trawl_doc_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${trawl_doc_dir}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.schema.json" PATTERN man EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md DESTINATION ${trawl_doc_dir}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/make-db.sh DESTINATION ${trawl_doc_dir}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/trees DESTINATION ${trawl_doc_dir}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${trawl_doc_dir})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${trawl_doc_dir})

# --- Debian package ----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trawl)
set(CPACK_PACKAGE_VENDOR "trawl maintainers")
set(CPACK_PACKAGE_CONTACT "trawl maintainers <maintainers@trawl.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "trawl finds every record and every line that holds a string in Zovix hashed\n\
files (all records, named keys, a select list, a dictionary), in plain files\n\
and in directory trees, and prints a paged report, a list or raw lines.\n\
zvx creates, fills, reads, lists and checks hashed files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libutf8proc2")
endif()

include(CPack)
