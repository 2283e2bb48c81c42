# The real program in a real X server (Xvfb): it opens its window, prints what the window is and
# saves a picture of it (--self-check), once per start-up mode.
foreach(mode phone desktop)
  add_test(NAME ui_shell_xvfb_${mode}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/shell/xvfb_self_check.sh
                   $<TARGET_FILE:quenmark> ${mode} ${CMAKE_BINARY_DIR}/screenshots/shell_xvfb_${mode}.png)
  set_tests_properties(ui_shell_xvfb_${mode} PROPERTIES
    LABELS "ui;shell;xvfb"
    TIMEOUT 120
    ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1")
endforeach()
