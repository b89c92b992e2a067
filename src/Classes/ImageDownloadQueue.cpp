/*
 * Loads images by identifier on the main thread. loadImageWithIdentifier skips an identifier that
 * is already loading, runs the HTTP request on a worker queue, and posts the result back to the
 * main thread for downloadFinished. downloadFinished decodes the reply into the in-memory cache,
 * records the outcome in the user defaults under "vp_" plus the identifier, and tells the
 * delegate. The weak alive_ pointer drops posted results once the queue has been destroyed, and
 * the shared cancel flag stops requests that are still running.
 */
#include "Classes/ImageDownloadQueue.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Origin.h"
#include "platform/image/ImageDecoder.h"

namespace qn {

namespace {
std::string loadedKey(const std::string& identifier) {
  return "vp_" + identifier;
}

bool isImageType(const http::HeaderMap& headers) {
  auto it = headers.find("Content-Type");
  return it != headers.end() && it->second.rfind("image/", 0) == 0;
}
}  // namespace

ImageDownloadQueue::ImageDownloadQueue() {
  imageCache_.reserve(25);
  imagesLoading_.reserve(25);
}

ImageDownloadQueue::~ImageDownloadQueue() {
  *cancelled_ = true;
  queue_.cancelAllOperations();
}

void ImageDownloadQueue::loadImageWithIdentifier(const std::string& identifier,
                                                 const std::string& url) {
  QN_CHECK_MAIN_THREAD();
  // A repeat request for an identifier that is still loading gets no answer of its own; the first
  // load's answer covers it.
  if (imagesLoading_.count(identifier)) return;
  imagesLoading_.insert(identifier);
  log("ImageDownloadQueue: Queuing image load for id {} @ {}", identifier, url);
  const auto origin = http::originOf(url);
  if (!origin || (origin->scheme != "https" && origin->scheme != "http")) {
    // Never handed to the transport: it would read files or other schemes.
    RunLoop::main().post([this, alive = std::weak_ptr(alive_), identifier] {
      if (!alive.lock()) return;
      imagesLoading_.erase(identifier);
      log("ImageDownloadQueue: Error loading image: not a web address");
      notLoaded(identifier);
    });
    return;
  }
  // Only copies and the weak pointer are used on the worker. this is touched only on the main
  // thread, once alive confirms the object still exists.
  queue_.addOperation([this, alive = std::weak_ptr(alive_), cancel = cancelled_, identifier, url] {
    http::HttpRequest request;
    request.url = url;
    request.useCookies = false;
    // A reply larger than this limit does not come back as an image; the decoder below applies the
    // same limit.
    request.maxReplyBytes = kMaxImageBytes;
    request.totalTimeout = std::chrono::seconds(60);
    http::PerformOptions options;
    options.cancel = cancel.get();
    auto result = http::perform(std::move(request), options);
    RunLoop::main().post([this, alive, identifier, result = std::move(result)] {
      if (alive.lock()) downloadFinished(identifier, result);
    });
  });
}

void ImageDownloadQueue::downloadFinished(const std::string& identifier,
                                          const http::HttpResult& result) {
  imagesLoading_.erase(identifier);
  if (result.error != http::HttpError::None) {
    log("ImageDownloadQueue: Error loading image: {}", result.errorText);
    notLoaded(identifier);
    return;
  }
  // A reply that is not a picture (an error page, a 404) says nothing about the picture:
  // the cache and the record stay. The caller still hears of the failure: it waits for one
  // answer per load (the ad banner ends its load on it), and silence would leave it waiting.
  if (result.status != 200 || !isImageType(result.headers) || result.body.empty()) {
    log("ImageDownloadQueue: No image for id {} (status {})", identifier, result.status);
    notLoaded(identifier);
    return;
  }
  auto image = cacheImageWithData(result.body, identifier);
  // The record is only written for a 200 image reply. It stores whether decoding worked, so a
  // failed fetch keeps the earlier record.
  UserDefaults::standard().setBool(loadedKey(identifier), image != nullptr);
  if (!image) {
    notLoaded(identifier);
    return;
  }
  if (delegate_) delegate_->imageLoaded(image, identifier, result.body);
}

void ImageDownloadQueue::notLoaded(const std::string& identifier) {
  if (delegate_) delegate_->imageNotLoadedWithIdentifier(identifier);
}

std::shared_ptr<const ui::Image> ImageDownloadQueue::getCachedImageForIdentifier(
    const std::string& identifier) const {
  QN_CHECK_MAIN_THREAD();
  auto it = imageCache_.find(identifier);
  return it == imageCache_.end() ? nullptr : it->second;
}

std::shared_ptr<const ui::Image> ImageDownloadQueue::cacheImageWithData(
    const std::optional<std::string>& data, const std::string& identifier) {
  QN_CHECK_MAIN_THREAD();
  // Absent data changes nothing, so a cached image for this identifier stays.
  if (!data) return nullptr;
  auto image = decodeImage(*data, {.maxEncodedBytes = kMaxImageBytes});
  if (!image) {
    // A failed decode removes the older cached image for this identifier, so later lookups return
    // null.
    imageCache_.erase(identifier);
    return nullptr;
  }
  imageCache_[identifier] = image;
  return image;
}

}  // namespace qn
