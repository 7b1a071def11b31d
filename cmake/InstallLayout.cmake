# Where `cmake --install` and the Debian package put things: every program in a folder of
# its own, beside the openssl.cfg it hands to the tool; the search path gets links to them.

if(WIN32)
    set(GV_INSTALL_PROGRAM_DIR .)  # the portable folder itself
else()
    set(GV_INSTALL_PROGRAM_DIR lib/gerador-vinculacao)  # the same on every architecture
endif()

# On Windows, the icon, the version and the manifest (the user's own rights, no elevation;
# common controls 6; sharp text on every monitor) go into the program. MinGW's linker has
# no manifest step, so the resource script carries it there; Microsoft's linker embeds the
# .manifest source itself. The version is the project's, handed to the resource compiler.
#   gv_add_windows_resources(TARGET [COMMAND_LINE | UNINSTALL_LAUNCHER])
function(gv_add_windows_resources target)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(ARG "COMMAND_LINE;UNINSTALL_LAUNCHER" "" "" ${ARGN})
    set(script ${PROJECT_SOURCE_DIR}/resources/gerador-vinculacao.rc)
    target_sources(${target} PRIVATE ${script})
    if(MSVC)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources/gerador-vinculacao.manifest)
    else()
        set_property(SOURCE ${script} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS GV_EMBED_MANIFEST)
    endif()
    set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
    list(LENGTH numbers count)
    while(count LESS 4)
        list(APPEND numbers 0)
        list(LENGTH numbers count)
    endwhile()
    list(JOIN numbers "$<COMMA>" numbers)
    set(definitions GV_VERSION=${PROJECT_VERSION} GV_VERSION_NUMBERS=${numbers})
    if(ARG_COMMAND_LINE)
        list(APPEND definitions GV_COMMAND_LINE)
    endif()
    if(ARG_UNINSTALL_LAUNCHER)
        list(APPEND definitions GV_UNINSTALL_LAUNCHER)
    endif()
    target_compile_definitions(${target} PRIVATE "$<$<COMPILE_LANGUAGE:RC>:${definitions}>")
endfunction()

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
