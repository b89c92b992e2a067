#pragma once
// What the screens share for the life of the application: the queue their server requests
// run on, the presenters other screens install, and the shared pickers. The application
// host owns one and installs it; the next host starts with none of them.
#include <memory>
#include <mutex>

#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/ScreenRequest.h"

namespace qn {

class QNAlternatePeoplePickerController;
class QNContactPickerController;

struct ScreenServices {
  ScreenRequestQueue requests;
  // Main thread.
  FirstViewController::FriendStatusPresenter friendStatusPresenter;
  std::shared_ptr<QNContactPickerController> contactPicker;
  std::shared_ptr<QNAlternatePeoplePickerController> peoplePicker;
  // Read by the upload's failure handling.
  std::mutex presenterMutex;
  MessageAudioController::UnresolvedRecipientPresenter unresolvedRecipientPresenter;
};

// The application host's; aborts naming `what` when there is no host.
ScreenServices& screenServices(const char* what);

}  // namespace qn
