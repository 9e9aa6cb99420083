# make deb: ochrella_<version>_amd64.deb with CPack's DEB generator. The
# package holds what cmake --install installs under /usr; its dependencies
# are computed by dpkg-shlibdeps from the programs themselves.

# Debian keeps its documentation compressed, with no timestamp in the gzip
# header (the same bytes from every build).
set(OCHRELLA_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(OCHRELLA_COMPRESSED_DOCS ${OCHRELLA_DOC_DIR}/ochrella-cli.1.gz ${OCHRELLA_DOC_DIR}/changelog.gz)
add_custom_command(OUTPUT ${OCHRELLA_COMPRESSED_DOCS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OCHRELLA_DOC_DIR}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/desktop/ochrella-cli.1 ${OCHRELLA_DOC_DIR}/ochrella-cli.1.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${OCHRELLA_DOC_DIR}/changelog.gz
    DEPENDS desktop/ochrella-cli.1 packaging/changelog
    VERBATIM)
add_custom_target(ochrella_compressed_docs ALL DEPENDS ${OCHRELLA_COMPRESSED_DOCS})

install(FILES ${OCHRELLA_DOC_DIR}/ochrella-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${OCHRELLA_DOC_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ochrella)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ochrella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ochrella developers")
set(CPACK_PACKAGE_CONTACT "The Ochrella developers <developers@ochrella.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shift the colour balance of photographs")
set(CPACK_PACKAGE_DESCRIPTION "Ochrella shifts the colour balance of PNG and JPEG photographs: move the
red, green and blue sliders and compare the photo with its adjusted copy
side by side, step through a folder and save each result with one key.
The package also holds ochrella-cli, which adjusts whole folders (and their
subfolders) without a window, for scripts and clusters.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://ochrella.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
