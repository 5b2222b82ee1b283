# SPDX-License-Identifier: GPL-2.0-or-later
# Manual pages made from the programs' own --help and --version, and the Debian package
# (cpack -G DEB in the build folder, or scripts/package.sh).

find_program(HELP2MAN help2man)
find_program(GZIP gzip)
find_program(SED sed)
set(man_pages)
if(HELP2MAN AND GZIP AND SED)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(programs corvina-convert)
  set(summary_corvina-convert "convert video and audio files without a window")
  if(TARGET corvina)
    list(APPEND programs corvina)
    set(summary_corvina "convert video and audio files for other players and devices")
  endif()
  foreach(program ${programs})
    set(page ${man_dir}/${program}.1.gz)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${summary_${program}}
              --section=1 --output=${man_dir}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${SED} -i -f ${PROJECT_SOURCE_DIR}/packaging/man-preformatted.sed
              ${man_dir}/${program}.1
      COMMAND ${GZIP} -9nf ${man_dir}/${program}.1
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/man-preformatted.sed
      COMMENT "Writing the manual page of ${program}")
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(corvina_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man, gzip or sed not found: no manual pages")
endif()

# What Debian wants beside the files: the copyright and a changelog (a native package's).
set(doc_dir ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${doc_dir})
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${doc_dir}/copyright COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${doc_dir}/changelog @ONLY)
if(GZIP)
  add_custom_command(
    OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${GZIP} -9nkf ${doc_dir}/changelog
    DEPENDS ${doc_dir}/changelog)
  add_custom_target(corvina_changelog ALL DEPENDS ${doc_dir}/changelog.gz)
  install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvina)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvina)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Corvina developers <corvina@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert video and audio files for other players and devices")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Corvina converts QuickTime and MPEG-4 video and audio into 42 output\n"
       "formats and device profiles, one file after another, with a preview that\n"
       "plays the selected file. corvina-convert runs the same conversions without\n"
       "a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvina.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Bound at run time rather than linked, so the libraries' own packages are named; the
# preview plays through GStreamer's plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libavcodec59, libavformat59, libavutil57, libswscale6, libswresample4, libavfilter8, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, qt6-image-formats-plugins")
include(CPack)
