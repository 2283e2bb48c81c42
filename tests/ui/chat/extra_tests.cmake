# The chat screen once more in a real X server (Xvfb): its screenshots get "_xcb" in their names,
# and the own code is read back from a picture of a real window.
if(TARGET test_ui_chat)
  add_test(NAME ui_chat_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_ui_chat>
                   --gtest_filter=ChatPanel.*)
  set_tests_properties(ui_chat_xvfb PROPERTIES
    LABELS "ui;chat;xvfb"
    TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
if(TARGET test_ui_chat_peers)
  add_test(NAME ui_chat_peers_xvfb
           COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_ui_chat_peers>
                   --gtest_filter=ChatScreenPeers.AConversation*:ChatScreenPeers.MyCode*:ChatScreenPeers.TextFromOutside*)
  set_tests_properties(ui_chat_peers_xvfb PROPERTIES
    LABELS "ui;chat;peers;xvfb"
    TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
endif()
