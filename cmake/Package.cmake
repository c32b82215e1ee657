# The Debian package: `make package` (or cpack -G DEB in the build folder) builds it from the install
# rules, installing to /usr. Its dependencies come from dpkg-shlibdeps on the linked libraries.

# The shipped programs bind their symbols at start, so the relocation table can be read-only.
set(KESTRIN_SHIPPED_PROGRAMS KestrinViewerLite kestrin-simulator kestrin-monitor kestrin-share-grab)
foreach(program ${KESTRIN_SHIPPED_PROGRAMS})
    target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
endforeach()

# Debian wants the changelog and manual pages gzip-compressed without a time stamp, so the package is
# reproducible.
configure_file("${CMAKE_SOURCE_DIR}/Resources/packaging/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
set(KESTRIN_MAN_PAGES KestrinViewerLite.1 kestrin-simulator.1 kestrin-monitor.1 kestrin-share-grab.1)
set(KESTRIN_COMPRESSED "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    COMMAND gzip -9nc "${CMAKE_BINARY_DIR}/packaging/changelog" > "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog"
    VERBATIM)
foreach(page ${KESTRIN_MAN_PAGES})
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/${page}.gz"
        COMMAND gzip -9nc "${CMAKE_SOURCE_DIR}/Resources/man/${page}" > "${CMAKE_BINARY_DIR}/packaging/${page}.gz"
        DEPENDS "${CMAKE_SOURCE_DIR}/Resources/man/${page}"
        VERBATIM)
    list(APPEND KESTRIN_COMPRESSED "${CMAKE_BINARY_DIR}/packaging/${page}.gz")
    install(FILES "${CMAKE_BINARY_DIR}/packaging/${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
add_custom_target(kestrin_package_files ALL DEPENDS ${KESTRIN_COMPRESSED})

set(KESTRIN_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/kestrin-viewer-lite")
install(FILES Resources/packaging/copyright "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${KESTRIN_DOC_DIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin-viewer-lite)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kestrin Dev")
set(CPACK_PACKAGE_CONTACT "Kestrin Dev <dev@kestrin.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for live DJ-deck data")
# The extended description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION "Kestrin Viewer Lite shows the four decks a deck server describes over UDP:
per deck the title, artist, album, a beat counter and a scrolling OpenGL
waveform fetched from the server. It clicks a metronome for the chosen live
deck and forwards the decks to show tools over OSC, as a shared 1920x1080
picture and to a TouchEngine component.
.
The package also holds the deck-server simulator (kestrin-simulator), a
console monitor of the deck feed (kestrin-monitor) and a grabber of the
shared picture (kestrin-share-grab).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by the framework at run time when present, so dpkg-shlibdeps cannot see them: the X extensions
# (shared-memory drawing, screens, cursors) and JACK.
set(KESTRIN_RECOMMENDED_LIBRARIES "libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1")
# Track titles come in every script. The framework falls back to any installed font that has a
# character, but a fresh system has none for Chinese, Japanese or Korean (the titles show as boxes),
# and few for Arabic and other scripts: a CJK font (the small WenQuanYi one will do) and Noto's core set.
set(KESTRIN_RECOMMENDED_FONTS "fonts-noto-cjk | fonts-wqy-microhei, fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${KESTRIN_RECOMMENDED_LIBRARIES}, ${KESTRIN_RECOMMENDED_FONTS}")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
