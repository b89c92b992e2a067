/*
 * Builds faults through one-field factories and hands them out per absolute path. The push method
 * queues faults that are used one per request. The setStanding method sets a fallback that take
 * returns on every call once that path's queue is empty. Both go through key, so relative and
 * absolute paths share one key space.
 */
#include "Faults.h"

#include "Router.h"

namespace qn::peer {

Fault Fault::status(int code, std::string body) {
  Fault f;
  f.reply = PeerReply::text(code, std::move(body));
  return f;
}

Fault Fault::drop() {
  Fault f;
  f.dropConnection = true;
  return f;
}

Fault Fault::dropDuringRequestBody(std::size_t afterBytes) {
  Fault f;
  f.dropAfterRequestBytes = afterBytes;
  return f;
}

Fault Fault::delayed(std::chrono::milliseconds delay) {
  Fault f;
  f.delay = delay;
  return f;
}

Fault Fault::loseReply() {
  Fault f;
  f.dropReply = true;
  return f;
}

Fault Fault::trickled(std::chrono::milliseconds perByte) {
  Fault f;
  f.trickle = perByte;
  return f;
}

Fault Fault::trickledBody(std::string body, std::chrono::milliseconds perByte) {
  Fault f;
  f.body = std::move(body);
  f.trickle = perByte;
  return f;
}

std::string Faults::key(std::string_view path) {
  // A leading '/' marks an absolute path, kept as is. Otherwise the service prefix is prepended,
  // so "ptt/X" and the full path name the same entry.
  if (!path.empty() && path.front() == '/') return std::string(path);
  return std::string(kServicePrefix) + std::string(path);
}

void Faults::push(std::string_view path, Fault fault) {
  std::lock_guard lock(mutex_);
  queued_[key(path)].push_back(std::move(fault));
}

void Faults::setStanding(std::string_view path, Fault fault) {
  std::lock_guard lock(mutex_);
  standing_[key(path)] = std::move(fault);
}

std::optional<Fault> Faults::take(const std::string& absolutePath) {
  std::lock_guard lock(mutex_);
  if (auto it = queued_.find(absolutePath); it != queued_.end() && !it->second.empty()) {
    Fault f = std::move(it->second.front());
    it->second.pop_front();
    return f;
  }
  // A standing fault is copied, not removed, so it keeps applying until clear.
  if (auto it = standing_.find(absolutePath); it != standing_.end()) return it->second;
  return std::nullopt;
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  queued_.clear();
  standing_.clear();
}

}  // namespace qn::peer
