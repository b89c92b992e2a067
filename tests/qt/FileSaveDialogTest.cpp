// The desktop's save dialog: it opens without blocking, offers the suggested name, and
// answers the chosen path (with the suffix the name lacked) or none when cancelled.
#include <pwd.h>
#include <unistd.h>

#include <QFileDialog>
#include <QPointer>
#include <QSettings>
#include <optional>

#include "QtFixture.h"
#include "qt/QtFileSaveService.h"

namespace qn::qt {
namespace {

class FileSaveDialogTest : public QtFixture {
 protected:
  // The save dialog that is open now, if any.
  static QFileDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
};

// The dialog keeps its history in Qt's own settings file under the home folder: the tests' home,
// never the real one of whoever runs them.
TEST_F(FileSaveDialogTest, KeepsItsHistoryOutOfTheRealHomeFolder) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_TRUE(user && user->pw_dir);
  const QString settings = QSettings(QSettings::UserScope, "QtProject").fileName();
  EXPECT_FALSE(settings.startsWith(QString::fromUtf8(user->pw_dir) + "/"))
      << settings.toStdString();
}

TEST_F(FileSaveDialogTest, AnswersTheChosenPathOrNoneAndClosesTheDialog) {
  QtFileSaveService service;
  service.setParent(showWindow());
  const auto typed = env.dir() / "for grandma";
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "saved" : "cancelled");
    std::vector<std::optional<std::filesystem::path>> answers;
    service.choose("Save Message as WAV", "msg-7.wav", "WAV audio (*.wav)",
                   [&](std::optional<std::filesystem::path> file) { answers.push_back(file); });
    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(answers.empty()) << "nothing is answered before the person chooses";
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith("/msg-7.wav"));
    if (accept) {
      dialog->selectFile(QString::fromStdString(typed.string()));
      static_cast<QDialog*>(dialog.data())->accept();  // the Save button's path
    } else {
      dialog->reject();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog) << "the dialog goes once answered";
    ASSERT_EQ(answers.size(), 1u);
    if (accept)
      EXPECT_EQ(answers.front(), std::filesystem::path(typed.string() + ".wav"));
    else
      EXPECT_EQ(answers.front(), std::nullopt);
  }
}

}  // namespace
}  // namespace qn::qt
