# Installation into the standard places (GNUInstallDirs) and the Debian
# package. `cmake --install build --prefix /usr` gives:
#   bin/wordlark, bin/wordlarkctl
#   share/wordlark/{sounds,help}           found beside the installed program
#   share/applications/org.wordlark.Wordlark.desktop
#   share/icons/hicolor/{scalable,symbolic}/apps/org.wordlark.Wordlark*.svg
#   share/metainfo/org.wordlark.Wordlark.metainfo.xml
# Starting at login stays the user's choice: the "Launch at login" switch
# writes the user's own autostart entry, so no entry is installed for every
# account of the computer.
include(GNUInstallDirs)

set(WORDLARK_APP_ID "org.wordlark.Wordlark")
set(packaging "${PROJECT_SOURCE_DIR}/packaging/linux")

if(TARGET wordlark)
  install(TARGETS wordlark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS wordlarkctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  "${PROJECT_SOURCE_DIR}/resources/sounds/ready.aiff"
  "${PROJECT_SOURCE_DIR}/resources/sounds/start.aiff"
  "${PROJECT_SOURCE_DIR}/resources/sounds/stop.aiff"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/wordlark/sounds)
install(FILES "${PROJECT_SOURCE_DIR}/resources/help/permissions.html"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/wordlark/help)
install(FILES "${packaging}/${WORDLARK_APP_ID}.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PROJECT_SOURCE_DIR}/resources/images/wordlark.svg"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${WORDLARK_APP_ID}.svg)
install(FILES "${packaging}/${WORDLARK_APP_ID}-symbolic.svg"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES "${packaging}/${WORDLARK_APP_ID}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian keeps a compressed change log beside the copyright notice.
set(changelog_gz "${PROJECT_BINARY_DIR}/changelog.gz")
add_custom_command(OUTPUT "${changelog_gz}"
  COMMAND gzip -9nc "${packaging}/changelog" > "${changelog_gz}"
  DEPENDS "${packaging}/changelog" VERBATIM)
add_custom_target(wordlark_changelog ALL DEPENDS "${changelog_gz}")
install(FILES "${packaging}/copyright" "${changelog_gz}" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wordlark)

# The Debian package: `cpack -G DEB` in the build folder. Its dependencies
# are computed from the installed programs (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME "wordlark")
set(CPACK_PACKAGE_VENDOR "The Wordlark developers")
set(CPACK_PACKAGE_CONTACT "The Wordlark developers <hello@wordlark.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation that stays on the computer")
set(CPACK_PACKAGE_DESCRIPTION "Hold one key, speak and let go: Wordlark transcribes the recording on the
computer with its own Whisper speech engine, tidies the text up and pastes it
at the text cursor of the focused application, or puts it on the clipboard.
It also transcribes audio and video files. Audio never leaves the computer.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://wordlark.org")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Reads the sound server's devices, the accessibility bus and the X server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, at-spi2-core")
# Only the programs: tests, benchmarks and their data are not installed.
set(CPACK_COMPONENTS_ALL_IN_ONE_PACKAGE ON)
include(CPack)
