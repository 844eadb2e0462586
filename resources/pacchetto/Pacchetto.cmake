# The two Debian packages, made with cpack -G DEB (scripts/package) from one build configured
# with VQRN_SYSTEM_PACKAGE=ON:
# - vqrn-webupdate-cli: the console program, the signing tool, a systemd service that runs the
#   console program from a timer as a user of its own, the INI files in /etc/vqrn-webupdate and
#   the maintainer scripts that create that user, the configuration and the folders the service
#   writes. Nothing of Qt: a server without a desktop needs only this one.
# - vqrn-webupdate: the window, its desktop entry and icons, on top of the first.
set(vqrn_prefisso_pacchetto /usr)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${vqrn_prefisso_pacchetto} CACHE PATH "Install prefix" FORCE)
elseif(NOT CMAKE_INSTALL_PREFIX STREQUAL vqrn_prefisso_pacchetto)
  message(FATAL_ERROR "VQRN_SYSTEM_PACKAGE installs into ${vqrn_prefisso_pacchetto}, the prefix its units name")
endif()
set(vqrn_cartella_programmi bin)
set(vqrn_revisione_debian 1)
set(vqrn_versione_debian ${PROJECT_VERSION}-${vqrn_revisione_debian})
set(vqrn_qui ${CMAKE_CURRENT_LIST_DIR})
set(vqrn_generati ${CMAKE_CURRENT_BINARY_DIR}/pacchetto)

# The changelog's latest entry is the version being built.
file(STRINGS ${vqrn_qui}/changelog vqrn_prima_riga LIMIT_COUNT 1)
if(NOT vqrn_prima_riga MATCHES "^vqrn-webupdate \\(${vqrn_versione_debian}\\) ")
  message(FATAL_ERROR "resources/pacchetto/changelog does not start with version ${vqrn_versione_debian}: ${vqrn_prima_riga}")
endif()

# Man pages from their scdoc sources, and everything gzip'd without a time stamp, as Debian
# wants them.
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
set(vqrn_file_compressi)
function(vqrn_comprimi sorgente nome)
  set(uscita ${vqrn_generati}/${nome}.gz)
  add_custom_command(OUTPUT ${uscita}
    COMMAND ${CMAKE_COMMAND} -E copy ${sorgente} ${vqrn_generati}/${nome}
    COMMAND ${GZIP} -9nf ${vqrn_generati}/${nome}
    DEPENDS ${sorgente} VERBATIM)
  set(vqrn_file_compressi ${vqrn_file_compressi} ${uscita} PARENT_SCOPE)
endfunction()
foreach(pagina vqrn-webupdate-cli vqrn-firma-aggiornamenti vqrn-webupdate)
  set(roff ${vqrn_generati}/man/${pagina}.1)
  add_custom_command(OUTPUT ${roff}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vqrn_generati}/man
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${vqrn_qui}/man/${pagina}.1.scd ${roff}
    DEPENDS ${vqrn_qui}/man/${pagina}.1.scd VERBATIM)
  vqrn_comprimi(${roff} man/${pagina}.1)
endforeach()
vqrn_comprimi(${vqrn_qui}/changelog changelog.Debian)
add_custom_target(vqrn_pacchetto_documenti ALL DEPENDS ${vqrn_file_compressi})

# The programs stripped as dh_strip strips them, without the compiler's .comment either.
function(vqrn_spoglia componente)
  foreach(programma ${ARGN})
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                  --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${programma}\"
                                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${componente})
  endforeach()
endfunction()

# vqrn-webupdate-cli
install(TARGETS vqrn-webupdate-cli vqrn-firma-aggiornamenti RUNTIME DESTINATION bin COMPONENT cli)
vqrn_spoglia(cli vqrn-webupdate-cli vqrn-firma-aggiornamenti)
# A conffile: dpkg keeps the administrator's changes on upgrade and removal.
install(FILES ${CMAKE_SOURCE_DIR}/resources/VqRnDistribuzione.ini.modello DESTINATION /etc/vqrn-webupdate
        RENAME VqRnDistribuzione.ini COMPONENT cli)
# The template postinst makes the configuration from, and what the administrator compares it with.
install(FILES ${CMAKE_SOURCE_DIR}/resources/VqRnConfigurazione.ini.modello DESTINATION share/vqrn-webupdate
        COMPONENT cli)
install(FILES ${vqrn_qui}/vqrn-webupdate.service ${vqrn_qui}/vqrn-webupdate.timer
        DESTINATION /lib/systemd/system COMPONENT cli)
install(FILES ${vqrn_qui}/vqrn-webupdate-cli.bash-completion DESTINATION share/bash-completion/completions
        RENAME vqrn-webupdate-cli COMPONENT cli)
install(FILES ${vqrn_generati}/man/vqrn-webupdate-cli.1.gz ${vqrn_generati}/man/vqrn-firma-aggiornamenti.1.gz
        DESTINATION share/man/man1 COMPONENT cli)

# vqrn-webupdate: the program, the entry and icons are the top CMakeLists' rules.
install(FILES ${vqrn_generati}/man/vqrn-webupdate.1.gz DESTINATION share/man/man1 COMPONENT finestra)
# vqrn_spoglia(finestra vqrn-webupdate) follows the program's own rule.

foreach(componente cli finestra)
  set(pacchetto vqrn-webupdate-${componente})
  if(componente STREQUAL finestra)
    set(pacchetto vqrn-webupdate)
  endif()
  install(FILES ${vqrn_qui}/copyright ${vqrn_generati}/changelog.Debian.gz
          DESTINATION share/doc/${pacchetto} COMPONENT ${componente})
  install(FILES ${vqrn_qui}/${pacchetto}.lintian-overrides DESTINATION share/lintian/overrides
          RENAME ${pacchetto} COMPONENT ${componente})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(VQRN_BUILD_UI)
  list(APPEND CPACK_COMPONENTS_ALL finestra)
endif()
set(CPACK_PACKAGE_NAME vqrn-webupdate)
set(CPACK_PACKAGE_VENDOR Vequor)
set(CPACK_PACKAGE_CONTACT "Vequor <assistenza@vequor.example>")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${vqrn_revisione_debian})
# The install rules see the package's own prefix, and the staging folder only through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${vqrn_prefisso_pacchetto})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME vqrn-webupdate-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "manual web updater of Vequor Server RN, console program
Fetches the updates of Vequor Server RN from the update server or a folder,
unpacks them into the product's update folders and publishes them for the
client machines. A systemd timer runs the console program every night as a
user of its own; the package also holds the update site's signing tool.")
# useradd for the service user. The libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
    ${vqrn_qui}/postinst ${vqrn_qui}/prerm ${vqrn_qui}/postrm ${vqrn_qui}/conffiles)

set(CPACK_DEBIAN_FINESTRA_PACKAGE_NAME vqrn-webupdate)
set(CPACK_DEBIAN_FINESTRA_DESCRIPTION "manual web updater of Vequor Server RN, window
The Qt 6 window of the manual web updater of Vequor Server RN: it fetches,
unpacks and publishes the updates with the engine, the configuration and the
folders of vqrn-webupdate-cli, and offers to restart the machine when a
server package came.")
# Qt's platform plugins for the window to open at all, Qt's own Italian texts.
set(CPACK_DEBIAN_FINESTRA_PACKAGE_DEPENDS
    "vqrn-webupdate-cli (= ${vqrn_versione_debian}), qt6-qpa-plugins, qt6-translations-l10n")
include(CPack)
