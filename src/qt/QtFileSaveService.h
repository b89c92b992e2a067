#pragma once
// The desktop's save dialog, opened over the app's window without blocking the loop. It asks
// before replacing a file.
#include <QPointer>
#include <QWidget>

#include "platform/FileSave.h"

namespace qn::qt {

class QtFileSaveService : public FileSaveService {
 public:
  void setParent(QWidget* parent) { parent_ = parent; }
  bool available() const override { return true; }
  void choose(const std::string& title, const std::string& suggestedName, const std::string& filter,
              Chosen chosen) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace qn::qt
