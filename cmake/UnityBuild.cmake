# Sources built alone in a unity build: their file-local names (constants, helpers) clash with a
# neighbour's in the same batch. Paths are relative to the project's root.
set(MURMELO_UNITY_ALONE
  src/audio/RecordingTake.cpp
  src/cloud/box/BOXSampleAccountsViewController.cpp
  src/cloud/box/BOXSampleFileDetailsController.cpp
  src/cloud/box/BOXSampleFolderViewController.cpp
  src/cloud/dropbox/DropBoxFilesVC.cpp
  src/cloud/gdrive/FileListingViewController.cpp
  src/cloud/onedrive/ODXActionController.cpp
  src/cloud/onedrive/ODXItemActions.cpp
  src/cloud/onedrive/ODXItemCollectionViewController.cpp
  src/cloud/sugarsync/SugarsyncFilesVC.cpp
  src/cloud/sugarsync/SugarsyncLoginVC.cpp
  src/icloud/iCloudTransfers.cpp
  src/library/FileOperation.cpp
  src/library/LibraryControls.cpp
  src/library/LibraryFileOperations.cpp
  src/platform/archive/ZipWriter.cpp
  src/platform/foundation/TemporaryNames.cpp
  src/platform/media/ffmpeg/OutputFile.cpp
  src/platform/media/playback/AudioPlayer.cpp
  src/platform/media/recording/AudioRecorder.cpp
  src/platform/media/waveform/WaveformReader.cpp
  src/platform/net/HttpServer.cpp
  src/platform/services/DropboxClient.cpp
  src/platform/services/GoogleDriveClient.cpp
  src/platform/services/GoogleSignIn.cpp
  src/platform/services/OneDriveClient.cpp
  src/platform/services/fake/FakeBox.cpp
  src/platform/services/fake/FakeDropbox.cpp
  src/platform/services/fake/FakeGoogleDrive.cpp
  src/platform/services/fake/FakeOneDrive.cpp
  src/platform/ubiquity/MetadataQuery.cpp
  src/platform/ubiquity/Publishing.cpp
  src/platform/ubiquity/UbiquityContainer.cpp
  src/platform/ui/interface/InterfaceLoader.cpp
  tests/app/test_utility.cpp
  tests/cloud/common/test_download_kill.cpp
  tests/cloud/sugarsync/test_sugarsync_screens.cpp
  tests/library/test_library_documents.cpp
  tests/library/test_library_file_operations.cpp
  tests/library/test_library_links.cpp
  tests/library/test_library_taps.cpp
  tests/library/test_paste_operations.cpp
  tests/platform/foundation/test_temporary_names.cpp
  tests/platform/keychain/test_keychain_tokens.cpp
  tests/platform/media/test_duration_probe.cpp
  tests/platform/media/test_recorder.cpp
  tests/platform/media/test_recorder_safety.cpp
  tests/platform/media/test_waveform_reader.cpp
  tests/platform/services/test_dropbox_client.cpp
  tests/platform/services/test_google_drive_client.cpp
  tests/platform/services/test_onedrive_client.cpp
  tests/platform/services/test_onedrive_item_operations.cpp
  tests/platform/services/test_sugarsync_client.cpp
  tests/platform/services/test_transport_downloads.cpp
  tests/platform/services/test_transport_tls.cpp
  tests/platform/ui/mail/test_mail_composer.cpp
  tests/support/AudioSignals.cpp
)

# murmelo_unity_exceptions(): marks the sources above in every folder that builds targets.
function(murmelo_unity_exceptions)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  list(TRANSFORM MURMELO_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE _alone)
  foreach(src ${_alone})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "cmake/UnityBuild.cmake lists ${src}, which does not exist")
    endif()
  endforeach()
  set(_dirs ${PROJECT_SOURCE_DIR}/src)
  if(MURMELO_BUILD_TESTS)
    list(APPEND _dirs ${PROJECT_SOURCE_DIR}/tests)
  endif()
  if(MURMELO_BUILD_BENCH)
    list(APPEND _dirs ${PROJECT_SOURCE_DIR}/bench)
  endif()
  set_source_files_properties(${_alone} DIRECTORY ${_dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
