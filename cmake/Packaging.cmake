# The Debian package: `cpack -G DEB` in the build folder, after building.
# It holds the three executables (bin), the demo program folder
# (share/kelvara, found by an installed executable as ../share/kelvara), the
# desktop entry and the icon, a manual page for each program and
# share/doc/kelvara (README with the docs/ it points to, CONTRIBUTING,
# copyright, changelog).

# Manual pages and the changelog are compressed as Debian wants them: gzip
# at its best, without a name or time stamp, so the same source gives the
# same bytes.
find_program(GZIP gzip REQUIRED)
set(kelvara_doc_out ${PROJECT_BINARY_DIR}/doc)
set(kelvara_gzipped)
foreach(src data/man/kelvara.1 data/man/kelvara-cli.1 data/man/kelvara-drivesim.1 data/doc/changelog)
  get_filename_component(name ${src} NAME)
  add_custom_command(
    OUTPUT ${kelvara_doc_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvara_doc_out}
    COMMAND sh -c "${GZIP} -9n -c '${PROJECT_SOURCE_DIR}/${src}' > '${kelvara_doc_out}/${name}.gz'"
    DEPENDS ${PROJECT_SOURCE_DIR}/${src}
    VERBATIM)
  list(APPEND kelvara_gzipped ${kelvara_doc_out}/${name}.gz)
endforeach()
add_custom_target(kelvara_docs ALL DEPENDS ${kelvara_gzipped})
install(FILES ${kelvara_doc_out}/kelvara.1.gz ${kelvara_doc_out}/kelvara-cli.1.gz
              ${kelvara_doc_out}/kelvara-drivesim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
              ${PROJECT_SOURCE_DIR}/data/doc/copyright ${kelvara_doc_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvara)
# Beside the README, so that its links into docs/ hold in the package too.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvara)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvara)
set(CPACK_PACKAGE_VENDOR "Kelvara")
set(CPACK_PACKAGE_CONTACT "Kelvara developers <kelvara@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commissioning and monitoring of motor drives over Modbus RTU")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvara watches and runs variable-frequency drives on a serial line\n\
(Modbus RTU): live panels, parameters, an oscilloscope and a serial monitor.\n\
kelvara-cli does the same from scripts; kelvara-drivesim simulates drives\n\
for learning and testing without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The build carries debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)

# Qt loads the SQLite driver as a plugin at run time: no library links it,
# so dpkg-shlibdeps cannot find it.
set(kelvara_plugin_depends "libqt6sql6-sqlite")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${kelvara_plugin_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6printsupport6, libqt6serialport6, \
libqt6sql6, ${kelvara_plugin_depends}, libqcustomplot2.1-qt6, libzip4, libpugixml1v5")
endif()
# Chinese texts need a CJK font; Qt's own dialogs speak Chinese with its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")

include(CPack)
