#pragma once
// What the screens show a message doing: idle, loading or playing. It lives in memory only,
// so nothing a crash or a skipped message leaves behind survives a restart, and a
// conversation is busy exactly while one of its messages is. Observers hear which
// conversation's row to redraw. Main thread only.
#include <functional>
#include <map>
#include <optional>

#include "platform/store/ManagedObject.h"

namespace qn {

class QNMessage;

class ScreenStateRegistry {
 public:
  enum State : int { Idle = 0, Loading = 1, Playing = 2 };
  using Observer = std::function<void(const store::ObjectID& conversation)>;

  static ScreenStateRegistry& shared();

  // Sets the state of `message`; its conversation's row is redrawn when anything changed.
  void setState(const QNMessage& message, State state);
  State messageState(const store::ObjectID& message) const;
  // The busiest state of its messages: playing over loading over idle.
  State conversationState(const store::ObjectID& conversation) const;
  // Whether any message loads, plays or waits its turn.
  bool anyBusy() const { return !messages_.empty(); }
  // Every message back to idle (playback was cancelled as a whole).
  void resetAll();

  int addObserver(Observer observer);
  void removeObserver(int id);

 private:
  struct Entry {
    State state = Idle;
    std::optional<store::ObjectID> conversation;
  };
  void notify(const std::optional<store::ObjectID>& conversation);
  std::map<store::ObjectID, Entry> messages_;
  std::map<int, Observer> observers_;
  int nextObserver_ = 1;
};

}  // namespace qn
