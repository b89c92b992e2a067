// The wizard's pages, built in code: the terms page, the name page and the social page, each
// with its toolbar (Back, and Accept, Next or Done) wired to the wizard.
#include "Classes/QNUIShinyButton.h"
#include "Controllers/SetupProfileController.h"
#include "Controllers/SocialConnection.h"
#include "Social/SocialNetwork.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/LayoutView.h"

namespace qn {

namespace {

constexpr double kMargin = 20, kWidth = 280;

std::string text(std::string_view english) {
  return localized(english, english, "Localizable");
}

// A page whose view is built before it is shown, so the wizard's outlets exist at once.
class WizardPage : public ui::ViewController {
 public:
  WizardPage(std::string title, std::shared_ptr<ui::View> view) : view_(std::move(view)) {
    setTitle(std::move(title));
    setHidesBackButton(true);  // the toolbar's Back goes back
  }
  void loadView() override { setLoadedView(view_); }
  // Runs each time the page has come into view.
  void setOnAppear(std::function<void()> f) { onAppear_ = std::move(f); }
  void viewDidAppear(bool) override {
    if (onAppear_) onAppear_();
  }

 private:
  std::shared_ptr<ui::View> view_;
  std::function<void()> onAppear_;
};

std::shared_ptr<ui::LayoutView> pageView() {
  auto v = std::make_shared<ui::LayoutView>();
  v->setFrame({0, 0, 320, 480});
  v->setBackgroundColor(ui::Color::white(0.96));
  return v;
}

std::shared_ptr<ui::Label> addLabel(ui::View& page, const std::string& s, ui::Rect frame,
                                    ui::Font font = ui::Font::system(15)) {
  auto label = std::make_shared<ui::Label>();
  label->setText(s);
  label->setFont(font);
  label->setNumberOfLines(0);
  label->setTextColor(ui::Color::white(0.13));
  label->setFrame(frame);
  page.addSubview(label);
  return label;
}

std::shared_ptr<ui::TextField> addField(ui::View& page, const std::string& id, ui::Rect frame) {
  auto field = std::make_shared<ui::TextField>();
  field->setIdentifier(id);
  field->setFrame(frame);
  field->setBackgroundColor(ui::Color::white());
  page.addSubview(field);
  return field;
}

// A full-width button of the page, `y` points down and `height` high.
std::shared_ptr<ui::Button> addButton(ui::View& page, std::shared_ptr<ui::Button> button,
                                      const std::string& id, double y, double height,
                                      std::function<void()> action) {
  button->setIdentifier(id);
  button->setFrame({kMargin, y, kWidth, height});
  button->addAction(ui::ControlEvent::TouchUpInside, std::move(action));
  page.addSubview(button);
  return button;
}

ui::BarButtonItem item(std::string id, const std::string& title, std::function<void()> action,
                       bool done = false) {
  ui::BarButtonItem i;
  i.identifier = std::move(id);
  i.title = title;
  i.action = std::move(action);
  i.doneStyle = done;
  return i;
}

ui::BarButtonItem flexibleSpace() {
  ui::BarButtonItem i;
  i.system = ui::BarButtonItem::System::FlexibleSpace;
  return i;
}

}  // namespace

void SetupProfileController::loadPages() {
  auto* self = this;  // the pages live inside the wizard and go with it
  auto back = [self] {
    auto i = item("wizardBack", text("Back"), [self] { self->goBack(); });
    i.escapeGoesBack = true;
    return i;
  };

  // Terms.
  auto terms = pageView();
  addLabel(*terms, text("Welcome to Ombrel"), {kMargin, 24, kWidth, 30}, ui::Font::boldSystem(22))
      ->setAlignment(ui::TextAlignment::Center);
  addLabel(*terms,
           text("Hold the talk button, speak and release: your voice message is on its way while "
                "you speak.\n\nBefore you start, please read the Terms of Service and the Privacy "
                "Policy. Accepting them lets Ombrel create your account."),
           {kMargin, 70, kWidth, 150});
  addButton(*terms, std::make_shared<QNUIShinyButton>(), "showTermsOfService", 240, 44, [self] {
    self->showTermsOfService();
  })->setTitle(text("Terms of Service"));
  addButton(*terms, std::make_shared<QNUIShinyButton>(), "showPrivacyPolicy", 296, 44, [self] {
    self->showPrivacyPolicy();
  })->setTitle(text("Privacy Policy"));
  auto termsPage = std::make_shared<WizardPage>(text("Welcome"), terms);
  termsPage->setToolbarItems(
      {flexibleSpace(),
       item(
           "acceptTerms", text("Accept"), [self] { self->acceptTermsOfService(); }, true)});

  // Name, with the own contact's phone numbers and e-mail addresses for reference.
  const bool social = anySocialNetwork();
  auto name = pageView();
  enterNameLabel_ = addLabel(*name, text("Enter your name as other users will see it:"),
                             {kMargin, 20, kWidth, 40});
  nameEdit_ = addField(*name, "nameEdit", {kMargin, 66, kWidth, 36});
  nameEdit_->setPlaceholder(text("Your name"));
  nameEdit_->addAction(ui::ControlEvent::EditingChanged, [self] { self->userInfoChanged(); });
  // Two lines under the field, for a long name's kept part; what follows moves down for it.
  nameNote_ = addLabel(*name, "", {kMargin, 104, kWidth, 32}, ui::Font::system(12));
  nameNote_->setIdentifier("nameNote");
  nameNote_->setNumberOfLines(2);
  nameNote_->setHidden(true);
  constexpr double kNoteRoom = 18;
  addLabel(*name, text("Phone numbers:"), {kMargin, 124 + kNoteRoom, kWidth, 20},
           ui::Font::system(13));
  phoneEdit_ = addField(*name, "phoneEdit", {kMargin, 146 + kNoteRoom, kWidth, 32});
  addLabel(*name, text("Email addresses:"), {kMargin, 190 + kNoteRoom, kWidth, 20},
           ui::Font::system(13));
  emailEdit_ = addField(*name, "emailEdit", {kMargin, 212 + kNoteRoom, kWidth, 32});
  for (auto* f : {phoneEdit_.get(), emailEdit_.get()}) {
    f->setEnabled(false);  // they come from the own address-book card
    f->setPlaceholder(text("none"));
    f->setFont(ui::Font::system(14));
  }
  addLabel(*name,
           text("Your phone numbers and email addresses come from your own address-book card, "
                "which you can choose on the Profile tab."),
           {kMargin, 256 + kNoteRoom, kWidth, 60}, ui::Font::system(13))
      ->setTextColor(ui::Color::white(0.33));
  auto namePage = std::make_shared<WizardPage>(text("Your Name"), name);
  namePage->setToolbarItems({back(), flexibleSpace(),
                             item(
                                 "page1NextButton", social ? text("Next") : text("Done"),
                                 [self] { self->goForward(); }, true)});
  // The page is there to type a name: the field has the keyboard as the page opens, and its
  // return key goes on as Next does once there is a name.
  namePage->setOnAppear([field = std::weak_ptr(nameEdit_)] {
    if (auto f = field.lock()) f->becomeFirstResponder();
  });
  nameEdit_->setShouldReturn([self] {
    if (!self->isNameBlank())
      RunLoop::main().post([wizard = std::weak_ptr(std::static_pointer_cast<SetupProfileController>(
                                self->shared_from_this()))] {
        if (auto w = wizard.lock()) w->goForward();
      });
    return true;
  });
  namePage_ = namePage;
  pages_ = {termsPage, namePage};

  if (!social) return;
  auto networks = pageView();
  addLabel(*networks,
           text("Connect your Facebook and Twitter accounts so that your friends there can find "
                "you and talk to you. You can also do this later on the Profile tab."),
           {kMargin, 20, kWidth, 100});
  loginFacebookButton_ =
      addButton(*networks, makeSocialConnectButton(SocialNetwork::facebook(), true),
                "loginFacebookButton", 140, 60, [self] { self->connectToFacebook(); });
  loginTwitterButton_ =
      addButton(*networks, makeSocialConnectButton(SocialNetwork::twitter(), true),
                "loginTwitterButton", 216, 60, [self] { self->connectToTwitter(); });
  auto socialPage = std::make_shared<WizardPage>(text("Social Networks"), networks);
  socialPage->setToolbarItems(
      {back(), flexibleSpace(),
       item(
           "finishSetup", text("Done"), [self] { self->goForward(); }, true)});
  pages_.push_back(socialPage);
}

}  // namespace qn
