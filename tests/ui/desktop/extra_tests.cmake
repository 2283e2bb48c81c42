# The desktop shell once more in a real X server (Xvfb), where the glows and shadows are drawn;
# only the tests that take screenshots ("_xcb" in their names).
if(TARGET test_ui_desktop_peers)
  add_test(NAME ui_desktop_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:test_ui_desktop_peers>
                   --gtest_filter=*OnScreen*)
  # Every on-screen test in one process: with three times as many busy processes as cores beside
  # it the run took longer than 300 s. The limit guards against a hang, not against slowness.
  set_tests_properties(ui_desktop_xvfb PROPERTIES
    LABELS "ui;desktop;peers;xvfb"
    TIMEOUT 1800
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
