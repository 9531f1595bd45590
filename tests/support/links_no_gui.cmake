# cmake -DPROGRAM=<file> -P links_no_gui.cmake: fails when the program loads a
# library of the GUI or of the X server, which a program that only reads files
# must not pay for at its start.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "lib(Qt6Gui|Qt6Widgets|Qt6OpenGL|Qt6DBus|xcb|X11|fontconfig|freetype|EGL|GL)[-.a-z0-9_]*\\.so[.0-9]*"
       gui "${libraries}")
if(gui)
  list(REMOVE_DUPLICATES gui)
  message(FATAL_ERROR "${PROGRAM} loads ${gui}")
endif()
