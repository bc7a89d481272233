# Installing the desktop program like any other: the binary, a desktop entry,
# an icon and AppStream metadata; CPack turns the same install into a .deb
# whose dependencies dpkg-shlibdeps reads off the binary.
include(GNUInstallDirs)

set(zell_data "${PROJECT_SOURCE_DIR}/client/data")
install(TARGETS zell RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${zell_data}/zell.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${zell_data}/zell.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${zell_data}/im.zell.zell.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Debian's layout for a package's documents: the manual page and the
# changelog compressed (gzip -n, so the package is reproducible), the
# copyright file as it is, an example configuration among the examples.
find_program(ZELL_GZIP gzip REQUIRED)
set(zell_docs)
foreach(doc zell.1 changelog)
  set(gz "${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz")
  add_custom_command(OUTPUT "${gz}" COMMAND "${ZELL_GZIP}" -9 -n -c "${zell_data}/${doc}" > "${gz}"
                     DEPENDS "${zell_data}/${doc}" VERBATIM)
  list(APPEND zell_docs "${gz}")
endforeach()
add_custom_target(zell_docs DEPENDS ${zell_docs})
add_dependencies(zell zell_docs)
set(zell_docdir "${CMAKE_INSTALL_DATADIR}/doc/zell")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/zell.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" "${zell_data}/copyright" DESTINATION "${zell_docdir}")
install(FILES "${zell_data}/zell.json.example" DESTINATION "${zell_docdir}/examples" RENAME zell.json)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zell)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "The zell developers <maintainers@users.noreply.c-seed-fcbfae8e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop XMPP client for multi-user chat rooms")
set(CPACK_PACKAGE_DESCRIPTION
  "zell logs in to one XMPP account, joins the rooms listed in ~/zell.json\n(one tab each) and shows their messages with Markdown and inline pictures.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
