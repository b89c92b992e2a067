#pragma once
// Downloads pictures by URL, two at a time, and keeps the decoded ones in memory under an
// identifier the caller chooses. One identifier is never downloaded twice at once. Each
// result goes to the delegate; the user default "vp_<identifier>" records whether the last
// completed download of that identifier gave a picture.
//
// Loads start, results arrive and the cache is read on the main thread; only the transfers
// run on the queue's two workers. The bytes are outside input: the transfer is capped and
// decoding is bounded (platform/image/ImageDecoder.h); only http and https are fetched.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/OperationQueue.h"
#include "platform/http/HttpTypes.h"
#include "platform/ui/Image.h"

namespace qn {

class ImageDownloadQueueDelegate {
 public:
  virtual ~ImageDownloadQueueDelegate() = default;
  virtual void imageLoaded(const std::shared_ptr<const ui::Image>& image,
                           const std::string& identifier, const std::string& data) = 0;
  // Every failed load: no reply, a reply that is not a picture, bytes that do not decode.
  virtual void imageNotLoadedWithIdentifier(const std::string& identifier) = 0;
};

class ImageDownloadQueue {
 public:
  static constexpr int kConcurrentDownloads = 2;
  static constexpr std::size_t kMaxImageBytes = 4u << 20;

  ImageDownloadQueue();
  // Cancels the transfers under way (the queue's workers end with them); no result arrives
  // after. The main thread does not wait for them here.
  ~ImageDownloadQueue();
  ImageDownloadQueue(const ImageDownloadQueue&) = delete;
  ImageDownloadQueue& operator=(const ImageDownloadQueue&) = delete;

  // Not owned.
  void setDownloadQueueDelegate(ImageDownloadQueueDelegate* delegate) { delegate_ = delegate; }

  // Starts a download unless one is under way for the identifier.
  void loadImageWithIdentifier(const std::string& identifier, const std::string& url);
  std::shared_ptr<const ui::Image> getCachedImageForIdentifier(const std::string& identifier) const;
  // Decodes and caches. No data: nothing, cache untouched. Empty or undecodable data: the
  // identifier leaves the cache.
  std::shared_ptr<const ui::Image> cacheImageWithData(const std::optional<std::string>& data,
                                                      const std::string& identifier);
  void clearCachedImages() { imageCache_.clear(); }
  bool isLoading(const std::string& identifier) const { return imagesLoading_.count(identifier); }

 private:
  void downloadFinished(const std::string& identifier, const http::HttpResult& result);
  void notLoaded(const std::string& identifier);

  ImageDownloadQueueDelegate* delegate_ = nullptr;
  std::unordered_map<std::string, std::shared_ptr<const ui::Image>> imageCache_;
  std::unordered_set<std::string> imagesLoading_;
  // Shared with the transfers, which may end after this queue is gone.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  OperationQueue queue_{"ImageDownloadQueue", kConcurrentDownloads};
};

}  // namespace qn
