# Files that compile alone rather than in a batch (see CMAKE_UNITY_BUILD): their
# file-local names (helpers, constants, aliases in anonymous namespaces) meet another
# file's in the same batch. Entries are "target|folder|file", folder being the one
# whose CMakeLists.txt defines the target.
set(kyrozand_unity_alone
  "kyrozand_tests|Tests/KyroZandTests|Calendar/CalendarRulesTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|PluginViews/PluginFormsTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|PluginViews/PluginStageCollectionProgramTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|PluginViews/PluginStageTestPluginTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Plugins/NativePluginBundleTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Plugins/NativePluginStoreTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Plugins/NativePluginsSettingsTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Support/UserDefaultsTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Automations/AutomationPluginProgramTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Automations/AutomationsProgramTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Calendar/CalendarReadServiceTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Calendar/CalendarViewsTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Media/MediaMprisPlayersTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Media/MusicManagerTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|PluginViews/TransientCaptionTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Plugins/NativeApplicationTransportTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Plugins/PluginKitProgramTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Shell/SupportTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Shortcuts/ShortcutsViewTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Todos/TodosViewsTests.cpp"
  "kyrozand_tests|Tests/KyroZandTests|Workspace/WorkspaceChoicesTests.cpp"
  "kyrozand_app|Sources/KyroZand|Workspace/WorkspaceTile.cpp"
  "kyrozand_app|Sources/KyroZand|Settings/LayoutSettingsView.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Shelf/AirDropZoneView.cpp"
  "kyrozand_app|Sources/KyroZand|Features/SystemEvents/UPowerSource.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Todos/TodoAddField.cpp"
  "kyrozand_app|Sources/KyroZand|Plugins/Views/PluginInlineCard.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Automations/WorkflowRunView.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Notes/NotesEditor.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Notes/NotesWidgetView.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Shortcuts/ShortcutsChipDelegate.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Shortcuts/ShortcutsEmptyStateView.cpp"
  "kyrozand_app|Sources/KyroZand|Features/SystemEvents/PowerProfilesSource.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Todos/TodoCountWing.cpp"
  "kyrozand_app|Sources/KyroZand|Features/Todos/TodoRowView.cpp"
  "kyrozand_app|Sources/KyroZand|Plugins/Views/NativePluginCards.cpp"
  "kyrozand_app|Sources/KyroZand|Plugins/Views/NativePluginsSettings.cpp"
  # Small files that compile alone so they move no other file into another batch.
  "kyrozand_app|Sources/KyroZand|Features/Automations/UnsavedEditPrompt.cpp"
  "kyrozand_app|Sources/KyroZand|Settings/SettingsRequest.cpp"
  "kyrozand_app|Sources/KyroZand|Support/QuitRequest.cpp"
  "kyrozand_app|Sources/KyroZand|Support/ClipboardRead.cpp"
  "kyrozand_app|Sources/KyroZand|Support/AccessibilityBus.cpp"
  "kyrozand_app|Sources/KyroZand|Support/BusRelay.cpp"
  "kyrozand_app|Sources/KyroZand|Support/BusWire.cpp"
  "zand_sdk_core_tests|Tests/ZandPluginSDKTests|PluginActionTests.cpp"
  "zand_sdk_core_tests|Tests/ZandPluginSDKTests|PluginDiagramTests.cpp"
  "zand_sdk_core_tests|Tests/ZandPluginSDKTests|PluginMessageTests.cpp"
  "zand_sdk_core_tests|Tests/ZandPluginSDKTests|PluginSnapshotTests.cpp"
  "zand_sdk_core_tests|Tests/ZandPluginSDKTests|PluginViewResourceTests.cpp"
)
foreach(entry IN LISTS kyrozand_unity_alone)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 target)
  list(GET parts 1 folder)
  list(GET parts 2 file)
  if(TARGET ${target})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${folder}/${file}
      DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
