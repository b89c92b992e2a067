# Sources compiled alone in the unity build (see BuildSpeed.cmake), each for the name it would
# clash on in a shared translation unit.
ombrel_no_unity(ombrel_platform
  Composer.cpp FileSave.cpp Keychain.cpp Share.cpp  # sharedMutex, as Clock.cpp
  http/Transfer.cpp)                                # trim()
# Its writer's state holds a type of its anonymous namespace: fine alone, -Wsubobject-linkage
# when the unit is not the file itself.
ombrel_no_unity(ombrel_platform_audio Wav.cpp)
ombrel_no_unity(ombrel_audio AudioPlayer.cpp)       # kOwner, kCategory
ombrel_no_unity(ombrel_classes MainAppDelegatePush.cpp)  # kApnsVerificationKey
ombrel_no_unity(ombrel_operations
  InvitationResponseOperation.cpp  # kTimeoutSeconds
  RegisterContactOperation.cpp     # kFetchTimeoutSeconds
  SubmitJobOperation.cpp)          # nowMs()
ombrel_no_unity(ombrel_controllers
  ConversationMapView.cpp             # kRecipientKey
  MessageAudioControllerRecording.cpp MessageExporter.cpp  # alert()
  MessagesViewController.cpp          # frames()
  NewPersonController.cpp QNAlternatePersonViewController.cpp  # trimmed()
  RingtonesViewController.cpp         # kHeaderHeight
  SettingsViewController.cpp          # kPrivacyLevelKey, kSenderNameKey, text()
  SetupProfileController.cpp)         # kNoticeRecipientKey, kSenderPrefix
ombrel_no_unity(ombrel_social TwitterSharer.cpp)  # kKeychainService
ombrel_no_unity(ombrel_application MainAppDelegateLaunch.cpp)  # kPrivacyLevelKey and others
ombrel_no_unity(ombrel_peer endpoints/SubmitEndpoints.cpp)  # kMaxFrameBytes
ombrel_no_unity(classes_tests StarnudgeTest.cpp)  # kDay
ombrel_no_unity(people_tests GroupsTest.cpp  # Chooser
  FriendsTabTest.cpp)                         # kActive, as FriendPickerTest.cpp
ombrel_no_unity(screens_main_tests ConversationRowFormatTest.cpp)  # kNow, Row
