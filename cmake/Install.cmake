# Where `cmake --install` puts the program and its desktop integration, and the Debian
# package CPack builds from the same rules (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

set(RINGFETCH_APP_ID org.ringfetch.ringfetch)
set(rf_packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS ringfetch ringfetch-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${rf_packaging}/ringfetch-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${rf_packaging}/${RINGFETCH_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${rf_packaging}/${RINGFETCH_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${rf_packaging}/${RINGFETCH_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ringfetch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch downloader of ringtones from a sound-sharing site")
set(CPACK_PACKAGE_DESCRIPTION
    "ringfetch browses a ringtone site's catalogue (channels, categories, sounds) and downloads its sounds as MP3 files, one at a time or as a batch, and plays a sound before it is downloaded. ringfetch-cli runs the same batch from a terminal, a script or a timer, without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ringfetch developers <ringfetch@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The runtime packages of Debian 12: Qt WebEngine's widgets pull in the rest of Qt and the
# browser's helper process; every caption is Chinese, so a CJK font too; the window's icon is
# an SVG, drawn by Qt's SVG plugins; TagLib and FFmpeg's libraries tag the MP3s and make the
# iPhone ringtones.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6webenginecore6, libqt6webenginewidgets6, libqt6svg6, libqt6sql6-sqlite, libqt6dbus6, libcurl4, libpcre2-16-0, libicu72, libxml2, libtag1v5, libavformat59, libavcodec59, libswresample4, libavutil57, fonts-noto-cjk | fonts-wqy-microhei")
# Qt's own dialogs and menus in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
