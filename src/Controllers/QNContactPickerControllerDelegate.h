#pragma once
// Told whom the user chose in the recipient picker or one of its lists. The sender is the
// list the choice was made in (or the picker, for an address-book person).
#include "Classes/Contact.h"
#include "platform/ui/ViewController.h"

namespace qn {

class QNContactPickerControllerDelegate {
 public:
  virtual ~QNContactPickerControllerDelegate() = default;
  virtual void contactPickerController(ui::ViewController& sender,
                                       const Contact& didSelectContact) = 0;
  virtual void contactPickerControllerDidCancel(ui::ViewController& /*sender*/) {}
};

}  // namespace qn
