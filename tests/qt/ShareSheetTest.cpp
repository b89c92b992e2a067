// The shared link's sheet: the whole link shows, wrapped inside the sheet; "Copy link" copies
// the link itself; "Open" with no browser brings the sheet back saying so.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>

#include "QtFixture.h"
#include "platform/Application.h"
#include "qt/QtAlertPresenter.h"
#include "qt/QtShareService.h"

namespace qn::qt {
namespace {

// Fixture for the share sheet tests. It shows the window and makes a presenter on it the shared
// one, so that any sheet raised by share() can be read back through presenter->current().
class ShareSheet : public QtFixture {
 protected:
  ShareSheet() {
    showWindow();
    presenter = std::make_shared<QtAlertPresenter>(top);
    // This must happen before any share() call, since each test reads the sheet it raised only
    // through this presenter.
    AlertPresenter::setShared(presenter);
  }
  ~ShareSheet() override {
    // The reset runs in this order so later tests get no presenter from this fixture. It also
    // clears the URL opener, whose lambda holds a reference to a vector that is local to the test.
    AlertPresenter::setShared(nullptr);
    Application::shared().setURLOpener({});
  }
  // Returns the first non-null button whose text matches the title exactly, or nullptr if none
  // does.
  static QPushButton* button(AlertSheet& sheet, const QString& title) {
    for (auto* b : sheet.buttons())
      if (b && b->text() == title) return b;
    return nullptr;
  }
  // The widest line of the label's text as the label wraps it at its width.
  static double widestLine(const QLabel& label) {
    // The layout uses the label's own text, font and width with word wrap. naturalTextWidth can
    // exceed the line width when a run has no break point: a 300-pixel unbroken link in a
    // 280-pixel label gives 300, which is more than 280.
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(label.width());
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return widest;
  }

  std::shared_ptr<QtAlertPresenter> presenter;
};

TEST_F(ShareSheet, TheWholeLinkShowsAndOpenWithoutABrowserSaysSo) {
  const std::string url =
      "https://127.0.0.1:8443/export/msg?id=0123456789abcdef0123456789abcdef0123456789";
  QtShareService().share("I've posted an Ombrel message! ", url);
  AlertSheet* sheet = presenter->current();
  ASSERT_NE(sheet, nullptr);
  auto* label = sheet->findChild<QLabel*>("message");
  ASSERT_NE(label, nullptr);
  EXPECT_LE(widestLine(*label), label->width()) << "no line of the link is cut off";
  // The message may carry zero-width spaces (U+200B), which give word wrap places to break the
  // link. Removing them must leave exactly the URL.
  EXPECT_EQ(sheet->message().remove(QChar(0x200B)).toStdString(), url);

  button(*sheet, "Copy link")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), url) << "the link itself";

  std::vector<std::string> opened;
  // The opener records every link it is asked to open and returns false, which stands for having
  // no browser.
  Application::shared().setURLOpener([&opened](const std::string& link) {
    opened.push_back(link);
    return false;  // no browser
  });
  // A second share gives a fresh sheet for the Open step.
  QtShareService().share("I've posted an Ombrel message! ", url);
  sheet = presenter->current();
  ASSERT_NE(sheet, nullptr);
  button(*sheet, "Open")->click();
  // The replacement sheet may appear only after the click returns, so this polls until the current
  // sheet's message starts with the no-browser text.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return presenter->current() && presenter->current()->message().startsWith("No web browser");
  }));
  // Exactly one open was attempted, with the URL unchanged.
  EXPECT_EQ(opened, std::vector<std::string>{url});
  EXPECT_TRUE(
      presenter->current()->message().remove(QChar(0x200B)).endsWith(QString::fromStdString(url)))
      << "the link is still there to copy";
  EXPECT_NE(button(*presenter->current(), "Copy link"), nullptr);
}

}  // namespace
}  // namespace qn::qt
