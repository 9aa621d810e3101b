# Installing like a Debian program: tindle-pack in bin; the program template, the run-package
# helper, render-forms and the font mapping they read beside themselves in lib/tindle; the
# manual pages; the polkit action naming the helper by its installed path. CPack turns the same
# rules into a .deb whose dependencies dpkg-shlibdeps derives from what the programs link.
include(GNUInstallDirs)

install(TARGETS tindle-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(private tindle tindle-run-package render-forms)
  if(TARGET ${private})
    install(TARGETS ${private} RUNTIME DESTINATION ${TINDLE_INSTALL_PRIVATE_DIR})
  endif()
endforeach()
install(FILES data/fonts/tindle-fonts.conf DESTINATION ${TINDLE_INSTALL_PRIVATE_DIR})
install(FILES man/tindle.1 man/tindle-pack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The action must name the helper where it is installed, which is known only when installing
# (CPack installs under its own prefix).
set(TINDLE_POLICY_IN ${PROJECT_SOURCE_DIR}/data/polkit/org.tindle.run-package.policy.in)
set(TINDLE_POLICY_OUT ${PROJECT_BINARY_DIR}/install/org.tindle.run-package.policy)
install(CODE "
  set(runner \"\${CMAKE_INSTALL_PREFIX}/${TINDLE_INSTALL_PRIVATE_DIR}/tindle-run-package\")
  configure_file(\"${TINDLE_POLICY_IN}\" \"${TINDLE_POLICY_OUT}\" @ONLY)
")
install(FILES ${TINDLE_POLICY_OUT} DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tindle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for optical disc drives")
set(CPACK_PACKAGE_DESCRIPTION "tindle-pack builds self-contained firmware update packages for optical disc \
drives from a manifest and the tindle program template, and inspects them.")
set(CPACK_PACKAGE_CONTACT "Tindle developers <tindle@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# Stripping keeps the package sections: they are data the programs load.
set(CPACK_STRIP_FILES ON)
# Depends: the Debian packages of the shared libraries the installed programs link, as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A desktop entry starts packages through pkexec.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
include(CPack)
