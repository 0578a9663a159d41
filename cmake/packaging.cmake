# What `cmake --build BUILD --target package` makes: on Linux a Debian
# package of the program, its manual page and its bash completion; for
# Windows a zip of the portable vardeko.exe with the README and the notices
# of the libraries linked into it.
set(CPACK_PACKAGE_NAME vardeko)
set(CPACK_PACKAGE_VENDOR vardeko)
set(CPACK_PACKAGE_CONTACT "vardeko developers <vardeko@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console password keeper")
set(CPACK_PACKAGE_DESCRIPTION
    "One master password unlocks one vault file; a dialogue and one-shot commands list, add, copy,
change and save its entries. Sealed vaults are encrypted with Argon2id and ChaCha20-Poly1305.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME vardeko-${PROJECT_VERSION}-windows-x86_64)
    # Unpacked, the zip is one folder to put on the PATH.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # dpkg-shlibdeps names the libraries the binary links (libgcrypt, the C++
    # run time) with the versions this build needs.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Copies to the desktop clipboard; without one of these vardeko falls back
    # to the terminal's clipboard sequence.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xclip | xsel | wl-clipboard")
endif()

include(CPack)
