# The HUD elements once more in a real X server (Xvfb), where the hardware renderer draws the
# glows and shadows that the offscreen platform skips; the screenshots get "_xcb" in their names.
add_test(NAME ui_widgets_xvfb
         COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_ui_widgets>)
set_tests_properties(ui_widgets_xvfb PROPERTIES
  LABELS "ui;widgets;xvfb"
  TIMEOUT 180
  ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
