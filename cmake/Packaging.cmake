# The Debian package: `cpack -G DEB` in the build folder, after building.
# It holds the three executables (bin), the demo program folder
# (share/kelvara, found by an installed executable as ../share/kelvara), the
# desktop entry and the icon.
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
