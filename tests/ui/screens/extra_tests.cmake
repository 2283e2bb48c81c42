# The screens once more in a real X server (Xvfb), where the hardware renderer draws the glows and
# shadows that the offscreen platform skips; the screenshots get "_xcb" in their names.
if(TARGET test_ui_screens_peers)
  add_test(NAME ui_screens_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_ui_screens_peers>)
  set_tests_properties(ui_screens_xvfb PROPERTIES
    LABELS "ui;screens;peers;xvfb"
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
