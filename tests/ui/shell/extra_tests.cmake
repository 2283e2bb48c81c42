# The real program in a real X server (Xvfb): it opens its window, prints what the window is and
# saves a picture of it (--self-check), once per start-up mode.
foreach(mode phone desktop)
  add_test(NAME ui_shell_xvfb_${mode}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/shell/xvfb_self_check.sh
                   $<TARGET_FILE:quenmark> ${mode} ${CMAKE_BINARY_DIR}/screenshots/shell_xvfb_${mode}.png)
  set_tests_properties(ui_shell_xvfb_${mode} PROPERTIES
    LABELS "ui;shell;xvfb"
    TIMEOUT 300
    ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1")
endforeach()
# The shell's screens once more in a real X server (Xvfb), where the glows and shadows are drawn;
# only the tests that take screenshots ("_xcb" in their names).
if(TARGET test_ui_shell_peers)
  add_test(NAME ui_shell_peers_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:test_ui_shell_peers>
                   --gtest_filter=*LockedStart*:*SwitchesSections*:*WorldTabs*:*NotificationSheet*:*DesktopGateway*:*BrainTab*:*TraderDashboardOverTheShell*:*ShellGate*:*ClaimPage*)
  set_tests_properties(ui_shell_peers_xvfb PROPERTIES
    LABELS "ui;shell;peers;xvfb"
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
