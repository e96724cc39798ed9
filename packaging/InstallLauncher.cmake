# Install step for the files that name installed paths: the launcher and the desktop entry get
# the prefix of this install. DESTDIR is honoured by file(INSTALL).
function(mirn_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

mirn_full_dir(bindir "${MIRN_BINDIR}")
mirn_full_dir(libexecdir "${MIRN_LIBEXECDIR}")
mirn_full_dir(datadir "${MIRN_DATADIR}")
set(MIRN_PROGRAM "${bindir}/mirn")
set(MIRN_LAUNCHER "${libexecdir}/mirn/mirn-desktop")

configure_file("${MIRN_SOURCE}/mirn-desktop.in" "${MIRN_STAGE}/mirn-desktop" @ONLY)
configure_file("${MIRN_SOURCE}/${MIRN_APP_ID}.desktop.in" "${MIRN_STAGE}/${MIRN_APP_ID}.desktop"
               @ONLY)
file(INSTALL DESTINATION "${libexecdir}/mirn" TYPE PROGRAM FILES "${MIRN_STAGE}/mirn-desktop")
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE
     FILES "${MIRN_STAGE}/${MIRN_APP_ID}.desktop")
