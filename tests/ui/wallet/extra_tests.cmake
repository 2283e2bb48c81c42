# The wallet panel once more in a real X server (Xvfb), where the hardware renderer draws what the
# offscreen platform skips; the screenshots get "_xcb" in their names.
if(TARGET test_ui_wallet_peers)
  add_test(NAME ui_wallet_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_ui_wallet_peers>
                   --gtest_filter=-DevicePassKeyring*:DevicePassSilentKeyring.*)
  # The whole program in one run: 123 tests took 599 s alone at a load of 12-16, so its limit
  # leaves room for a busier machine.
  set_tests_properties(ui_wallet_xvfb PROPERTIES
    LABELS "ui;wallet;peers;xvfb"
    TIMEOUT 1800
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()

# The pool operations of the panel load this build's pool library. The device-pass tests play a
# Secret Service that never answers on a bus of their own (Qt D-Bus).
if(TARGET test_ui_wallet_peers)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  target_link_libraries(test_ui_wallet_peers PRIVATE Qt6::DBus)
  add_dependencies(test_ui_wallet_peers qm_pool_ffi)
  target_compile_definitions(test_ui_wallet_peers PRIVATE QM_POOL_LIB="$<TARGET_FILE:qm_pool_ffi>")
endif()

# The sheets once more in a real X server: their screenshots get "_xcb" in their names.
if(TARGET test_ui_wallet)
  add_test(NAME ui_wallet_sheets_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_ui_wallet>
                   --gtest_filter=*Sheet*.OnScreen*)
  set_tests_properties(ui_wallet_sheets_xvfb PROPERTIES
    LABELS "ui;wallet;xvfb"
    TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
