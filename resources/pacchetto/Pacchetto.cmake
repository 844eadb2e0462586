# The Debian package, made with cpack -G DEB in a build configured with VQRN_SYSTEM_PACKAGE=ON:
# the program folder /opt/vqrn-webupdate, the desktop entry and icons, a systemd service that
# runs the console program from a timer as a user of its own, and the maintainer scripts that
# create that user and the folders the service writes.
set(vqrn_cartella_pacchetto /opt/vqrn-webupdate)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${vqrn_cartella_pacchetto} CACHE PATH "Install prefix" FORCE)
elseif(NOT CMAKE_INSTALL_PREFIX STREQUAL vqrn_cartella_pacchetto)
  message(FATAL_ERROR "VQRN_SYSTEM_PACKAGE installs into ${vqrn_cartella_pacchetto}, the folder its units name")
endif()

# The units name the program in the package's folder.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vqrn-webupdate.service ${CMAKE_CURRENT_LIST_DIR}/vqrn-webupdate.timer
        DESTINATION /lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vqrn-webupdate)
set(CPACK_PACKAGE_VENDOR Vequor)
set(CPACK_PACKAGE_CONTACT "Vequor <assistenza@vequor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Manual web updater of Vequor Server RN")
set(CPACK_PACKAGE_DESCRIPTION
    "Fetches the updates of Vequor Server RN from the update server or a folder, unpacks them into the product's update folders and publishes them for the client machines. A window (Qt 6) and a console program share one engine; a systemd timer runs the console program unattended.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${vqrn_cartella_pacchetto})
# The install rules see the package's own prefix, and the staging folder only through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: useradd for the service user, Qt's platform plugins for the window to
# open at all, Qt's own Italian texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
