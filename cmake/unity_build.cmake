# Unity builds (docs/house-notes.md, Build time): a target's files are compiled a batch at a time as
# one translation unit, so the precompiled header is loaded, and the templates every file uses
# (nlohmann/json, GoogleTest, QCoro, Qt's containers) are instantiated, once per batch instead of
# once per file. Configure with -DQM_UNITY_BUILD=OFF to compile file by file, which shows a file
# that no longer stands on its own (a missing include hidden by its batch neighbours).
option(QM_UNITY_BUILD "Compile each target's files a batch at a time" ON)
set(QM_UNITY_BATCH 8 CACHE STRING "Files per unity batch")

function(qm_unity_build target)
  if(QM_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QM_UNITY_BATCH})
  endif()
endfunction()
