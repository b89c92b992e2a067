#pragma once
// The message cleanup screen: the age limit on a slider (never, or 0 days to 180 days),
// expiry at exit on or off, favourites kept or not, and a button that expires the listed
// messages now, a few per turn of the main loop, each turn's saved at once, so the screen
// stays live and the same button stops it. The deleting itself is CleanupOptionsController's. Main
// thread only.
#include <memory>
#include <optional>
#include <string>

#include "Controllers/CleanupOptionsController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qn {

class CleanupOptionsScreen : public ui::ViewController {
 public:
  // On the application's main context when none is given.
  explicit CleanupOptionsScreen(store::ObjectContext* context = nullptr);

  // The description for slider position `index` and the two switches.
  static std::string expirationText(int index, bool autoExpire, bool keepFavorites);

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void updateLabels();
  void updateValues();
  void updateMessageList();
  void computeMessages();
  void toggleExpiring();
  void startExpiring();
  void expireLoop();
  void stopExpiring();
  bool isExpiring() const { return expirer_ && expirer_->isExpiring(); }
  double progress() const { return progress_; }

  // The views, for the renderer and tests.
  ui::Label& expirationLabel() { return *expirationLabel_; }
  ui::Slider& expireDaysSlider() { return *expireDaysSlider_; }
  ui::Switch& autoExpireSwitch() { return *autoExpireSwitch_; }
  ui::Switch& keepFavoritesSwitch() { return *keepFavoritesSwitch_; }
  ui::Button& expireMessagesButton() { return *expireMessagesButton_; }
  ui::View& progressView() { return *progressTrack_; }

 private:
  void setProgress(double fraction);
  std::shared_ptr<ui::Label> captioned(ui::View& root, const std::string& text, double y);

  store::ObjectContext* context_;
  std::unique_ptr<CleanupOptionsController> expirer_;
  double progress_ = 0;
  std::shared_ptr<ui::Label> expirationLabel_;
  std::shared_ptr<ui::Slider> expireDaysSlider_;
  std::shared_ptr<ui::Switch> autoExpireSwitch_, keepFavoritesSwitch_;
  std::shared_ptr<ui::ActivityIndicator> computingIndicator_;
  std::shared_ptr<ui::Button> expireMessagesButton_;
  std::shared_ptr<ui::View> progressTrack_, progressFill_;
};

}  // namespace qn
