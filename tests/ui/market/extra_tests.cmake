# The market's pool steps (payouts, sweeps) load this build's pool library.
if(TARGET test_ui_market_peers)
  add_dependencies(test_ui_market_peers qm_pool_ffi)
  target_compile_definitions(test_ui_market_peers PRIVATE QM_POOL_LIB="$<TARGET_FILE:qm_pool_ffi>")
endif()

# The market screen once more in a real X server (Xvfb); the screenshots get "_xcb" in their names.
if(TARGET test_ui_market_peers)
  add_test(NAME ui_market_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_ui_market_peers>
                   --gtest_filter=MarketView.*:*MarketInShell.*)
  set_tests_properties(ui_market_xvfb PROPERTIES
    LABELS "ui;market;peers;xvfb"
    TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
