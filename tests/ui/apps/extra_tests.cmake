# The app screens once more in a real X server (Xvfb), where the glows are drawn; only the tests
# that take screenshots.
if(TARGET test_ui_apps_peers)
  add_test(NAME ui_apps_peers_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:test_ui_apps_peers>
                   --gtest_filter=*AppsAsksOnce*:*CardAsking*:*DashboardScreens*)
  set_tests_properties(ui_apps_peers_xvfb PROPERTIES
    LABELS "ui;apps;peers;xvfb"
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
