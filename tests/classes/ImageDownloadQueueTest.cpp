// Pictures downloaded by identifier against the peer's test ad picture: one transfer per
// identifier at a time, every failure reported, the cache and the "vp_" record as each
// kind of reply leaves them, and the decoder's bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Classes/ImageDownloadQueue.h"
#include "Classes/ServerAdBanner.h"
#include "PeerFixture.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageDecoder.h"

namespace qn::test {
namespace {

// The peer serves the 640×100 test picture at this path. Faults are queued against it, and
// transfers() counts the requests made to it.
constexpr const char* kPicturePath = "/ads/house-banner.png";

// The fixture is its own delegate. It records each answer in heard_ as "loaded <id>" or "failed
// <id>", and the tests compare that list.
class ImageDownloadQueueTest : public PeerFixture, public ImageDownloadQueueDelegate {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    queue_ = std::make_unique<ImageDownloadQueue>();
    queue_->setDownloadQueueDelegate(this);
  }
  // The queue is released before PeerFixture::TearDown, so it no longer exists when the fixture's
  // peer and environment are torn down.
  void TearDown() override {
    queue_.reset();
    PeerFixture::TearDown();
  }
  void imageLoaded(const std::shared_ptr<const ui::Image>& image, const std::string& id,
                   const std::string& data) override {
    heard_.push_back("loaded " + id);
    // A successful answer must carry both the decoded image and the raw bytes it came from.
    EXPECT_TRUE(image);
    EXPECT_FALSE(data.empty());
  }
  void imageNotLoadedWithIdentifier(const std::string& id) override {
    heard_.push_back("failed " + id);
  }

  std::string pictureURL() {
    // The address is HTTPS on the loopback address at the peer's API port, joined with the picture
    // path.
    return "https://127.0.0.1:" + std::to_string(peer().apiPort()) + kPicturePath;
  }
  // Loads and waits for the delegate's answer.
  std::string load(const std::string& id) {
    // The answer count is taken before the load so the wait ends on a new entry, not on one left
    // by an earlier load. If nothing arrives, the expectation fails and the last entry, or "", is
    // returned.
    const std::size_t before = heard_.size();
    queue_->loadImageWithIdentifier(id, pictureURL());
    EXPECT_TRUE(env().runUntil([&] { return heard_.size() > before; }));
    return heard_.empty() ? "" : heard_.back();
  }
  std::size_t transfers() { return peer().requests().forPath(kPicturePath).size(); }
  static std::optional<Value> record(const std::string& id) {
    // The queue keeps a per-identifier flag in user defaults under "vp_" plus the identifier. The
    // tests expect true after a picture decodes, and false once undecodable bytes dropped it.
    return UserDefaults::standard().objectForKey("vp_" + id);
  }

  std::unique_ptr<ImageDownloadQueue> queue_;
  std::vector<std::string> heard_;
};

TEST_F(ImageDownloadQueueTest, TwoLoadsOfOneIdentifierMakeOneTransfer) {
  // Both calls run before the loop turns, so the second finds the first in flight and must not
  // start another transfer.
  queue_->loadImageWithIdentifier("ad.house", pictureURL());
  queue_->loadImageWithIdentifier("ad.house", pictureURL());
  EXPECT_TRUE(queue_->isLoading("ad.house"));
  ASSERT_TRUE(env().runUntil([&] { return !heard_.empty(); }));
  // A further 100 ms gives any duplicate answer time to arrive before the list is checked.
  env().runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(heard_, (std::vector<std::string>{"loaded ad.house"}));
  EXPECT_EQ(transfers(), 1u);
  auto cached = queue_->getCachedImageForIdentifier("ad.house");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->width, 640);
  EXPECT_EQ(cached->height, 100);
  EXPECT_EQ(record("ad.house")->boolValue(), true);
  // clearCachedImages empties the cache that the successful load filled.
  queue_->clearCachedImages();
  EXPECT_FALSE(queue_->getCachedImageForIdentifier("ad.house"));
}

// A reply that is not a picture, or no reply: the caller hears of it and may load again.
struct FailureRow {
  const char* name;
  peer::Fault fault;
  // Only the row whose bytes are labelled a picture but fail to decode expects the cached picture
  // to be dropped.
  bool dropsTheCachedPicture;  // the bytes claimed to be a picture and were not
};

// This builds a one-request fault that makes the peer answer with the given status, Content-Type
// and body instead of the picture.
peer::Fault replying(int status, const char* type, std::string body) {
  peer::PeerReply reply{status, {}, std::move(body)};
  reply.headers["Content-Type"] = type;
  return peer::Fault{.reply = reply};
}

class ImageDownloadFailures : public ImageDownloadQueueTest,
                              public ::testing::WithParamInterface<FailureRow> {};

// The first load fills the cache and sets the record. The pushed fault then applies to the second
// load only, since the third succeeds. Transfers reach 3 because a cached picture does not spare
// any load its request.
TEST_P(ImageDownloadFailures, AreReportedAndTheIdentifierCanBeLoadedAgain) {
  ASSERT_EQ(load("ad.house"), "loaded ad.house");
  peer().faults().push(kPicturePath, GetParam().fault);
  EXPECT_EQ(load("ad.house"), "failed ad.house");
  EXPECT_FALSE(queue_->isLoading("ad.house"));
  EXPECT_EQ(queue_->getCachedImageForIdentifier("ad.house") == nullptr,
            GetParam().dropsTheCachedPicture);
  // The record tracks the cache: it stays true when the old picture survives and turns false when
  // the bad bytes drop it.
  EXPECT_EQ(record("ad.house")->boolValue(), !GetParam().dropsTheCachedPicture);

  EXPECT_EQ(load("ad.house"), "loaded ad.house");
  EXPECT_EQ(transfers(), 3u);
}

// Each instance is named after its row, so a failing case shows, for example,
// "Replies/ImageDownloadFailures.NoReply/3".
INSTANTIATE_TEST_SUITE_P(
    Replies, ImageDownloadFailures,
    ::testing::Values(FailureRow{"NotFound", peer::Fault::status(404, "gone"), false},
                      FailureRow{"AWebPage", replying(200, "text/html", "<html></html>"), false},
                      FailureRow{"EmptyPicture", replying(200, "image/png", ""), false},
                      FailureRow{"BytesThatDoNotDecode",
                                 replying(200, "image/png", "\x89PNG but not really"), true},
                      FailureRow{"NoReply", peer::Fault::drop(), false}),
    [](const auto& row) { return std::string(row.param.name); });

// The banner waits for its picture's answer: a reply that is no picture must still end its
// load, or the strip would never hear that no ad came.
class BannerPictureTest : public PeerFixture, public AdBannerViewDelegate {
 protected:
  void bannerViewDidLoadAd(AdBannerView&) override { heard_.push_back("loaded"); }
  void bannerViewDidFailToReceiveAd(AdBannerView&, const std::string& error) override {
    heard_.push_back("failed: " + error);
  }
  bool bannerViewActionShouldBegin(AdBannerView&, bool) override { return false; }
  void bannerViewActionDidFinish(AdBannerView&) override {}

  std::vector<std::string> heard_;
};

TEST_F(BannerPictureTest, APictureReplyThatIsNoPictureFailsTheBanner) {
  // The two replies are a 404 and an HTML page answered with 200. Neither gives the banner a
  // picture, so both must fail the banner with the same message.
  const std::pair<const char*, peer::Fault> rows[] = {
      {"not found", peer::Fault::status(404, "gone")},
      {"a web page", replying(200, "text/html", "<html></html>")},
  };
  for (const auto& [name, fault] : rows) {
    SCOPED_TRACE(name);
    heard_.clear();
    peer().faults().push(kPicturePath, fault);
    // The banner is built from the peer's "/ads/" address and an ad name. The fault queued on the
    // picture path reaches it, so its picture request goes there.
    auto banner = std::make_shared<ServerAdBanner>(
        "https://127.0.0.1:" + std::to_string(peer().apiPort()) + "/ads/", "ombrel-main-banner");
    banner->setDelegate(this);
    banner->loadRequest({});
    ASSERT_TRUE(env().runUntil([&] { return !heard_.empty(); }));
    EXPECT_EQ(heard_, (std::vector<std::string>{"failed: the ad's image did not load"}));
    EXPECT_FALSE(banner->imageView().image());
    // The delegate is detached before the banner leaves scope at the end of each row.
    banner->setDelegate(nullptr);
  }
}

TEST_F(ImageDownloadQueueTest, OnlyWebAddressesAreFetched) {
  // A file: address is refused: the failure is reported through the delegate, and the identifier
  // is not left loading.
  queue_->loadImageWithIdentifier("local", "file:///etc/passwd");
  ASSERT_TRUE(env().runUntil([&] { return !heard_.empty(); }));
  EXPECT_EQ(heard_, (std::vector<std::string>{"failed local"}));
  EXPECT_FALSE(queue_->isLoading("local"));
}

TEST_F(ImageDownloadQueueTest, CachingDataWithoutBytesLeavesTheCache) {
  ASSERT_EQ(load("ad.house"), "loaded ad.house");
  // With no bytes, caching returns false and the picture already cached stays.
  EXPECT_FALSE(queue_->cacheImageWithData(std::nullopt, "ad.house"));
  EXPECT_TRUE(queue_->getCachedImageForIdentifier("ad.house"));
  // An empty string also returns false, but it removes the cached picture.
  EXPECT_FALSE(queue_->cacheImageWithData(std::string(), "ad.house"));
  EXPECT_FALSE(queue_->getCachedImageForIdentifier("ad.house"));
}

TEST(ImageDecoderTest, StaysWithinItsBounds) {
  std::ifstream in(std::string(OMBREL_PEER_ADS_DIR) + "/house-banner.png", std::ios::binary);
  const std::string png(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(png.empty());
  auto image = decodeImage(png);
  ASSERT_TRUE(image);
  // Decoded pixels are RGBA, 4 bytes each: 640 × 100 × 4 = 256,000 bytes.
  EXPECT_EQ(image->rgba.size(), 640u * 100 * 4);
  // A 320-pixel side limit rejects the 640-wide picture, and an encoded-size limit one byte under
  // the file's length rejects it too.
  EXPECT_FALSE(decodeImage(png, {.maxSide = 320})) << "wider than allowed";
  EXPECT_FALSE(decodeImage(png, {.maxEncodedBytes = png.size() - 1})) << "more bytes than allowed";
  EXPECT_FALSE(decodeImage(png.substr(0, 100))) << "cut short";
  EXPECT_FALSE(decodeImage("GIF89a nonsense"));
  EXPECT_FALSE(decodeImage(""));
}

}  // namespace
}  // namespace qn::test
