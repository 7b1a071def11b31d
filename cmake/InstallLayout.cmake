# Where `cmake --install` and the Debian package put things: every program in a folder of
# its own, beside the openssl.cfg it hands to the tool; the search path gets links to them.

set(GV_INSTALL_PROGRAM_DIR lib/gerador-vinculacao)  # the same on every architecture

# Installs a program target into the program folder, with a link on the search path.
function(gv_install_program target)
    install(TARGETS ${target} RUNTIME DESTINATION ${GV_INSTALL_PROGRAM_DIR})
    if(UNIX)
        # A program finds openssl.cfg through its own real path, which a link leaves alone.
        install(CODE "
            file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
            file(CREATE_LINK \"../${GV_INSTALL_PROGRAM_DIR}/${target}\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\" SYMBOLIC)")
    endif()
endfunction()
