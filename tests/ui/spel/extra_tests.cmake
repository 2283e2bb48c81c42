# The game screen and its dialogs once more in a real X server (Xvfb), where the hardware renderer
# draws what the offscreen platform skips; the screenshots get "_xcb" in their names.
foreach(program test_ui_spel test_ui_spel_peers)
  if(TARGET ${program})
    add_test(NAME ${program}_xvfb
             COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${program}>)
    set(spel_labels "ui;spel;xvfb")
    if(program MATCHES "_peers$")
      list(APPEND spel_labels peers)
    endif()
    set_tests_properties(${program}_xvfb PROPERTIES
      LABELS "${spel_labels}"
      TIMEOUT 600
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QM_TEST_ENV}")
  endif()
endforeach()
